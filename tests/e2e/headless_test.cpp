#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "settings/ini_file.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// "Запуск программы" and "Закрытие программы" as the journal stores them (cp1251).
const std::string start_entry = "\xC7\xE0\xEF\xF3\xF1\xEA \xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xFB";
const std::string close_entry =
    "\xC7\xE0\xEA\xF0\xFB\xF2\xE8\xE5 \xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xFB";

// A station folder and a runtime folder of its own, and the programs started in them.
class Station : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tavro-e2e-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        home_ = root_ + "/station/";
        fs::create_directories(home_);
        fs::create_directories(root_ + "/run");
    }
    void TearDown() override {
        for (pid_t pid : running_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Starts build/bin/tavro with the arguments in `home`; its standard error goes to a file.
    pid_t start(std::vector<std::string> args, const std::string& home) {
        const std::string err = stderr_path(static_cast<int>(started_++));
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("TAVRO_HOME", home.c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
            const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 2);
            const std::string program = std::string(TAVRO_BIN_DIR) + "/tavro";
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        running_.push_back(pid);
        return pid;
    }
    pid_t start(std::vector<std::string> args) { return start(std::move(args), home_); }

    // Exit status of the process, or -1 when it did not end within the grace time (the
    // test then fails, and TearDown kills it).
    int wait_exit(pid_t pid, std::chrono::seconds grace = 20s) {
        const auto give_up = std::chrono::steady_clock::now() + grace;
        while (std::chrono::steady_clock::now() < give_up) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(running_, pid);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    // Waits until the station in `home` is up: the journal holds the start entry and the
    // handle is published (the last start step).
    bool wait_started(const std::string& home) {
        const auto give_up = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < give_up) {
            if (read_file(home + "события.txt").find(start_entry) != std::string::npos &&
                read_file(home + "хроматограф.ini").find("[MainForm]") != std::string::npos)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    std::string stderr_path(int n) const { return root_ + "/stderr-" + std::to_string(n); }

    std::string root_;
    std::string home_;
    std::vector<pid_t> running_;
    unsigned started_ = 0;
};

}  // namespace

TEST_F(Station, RunsUntilTermWithCompleteSettingsAndJournal) {
    const pid_t pid = start({"--headless"});
    ASSERT_TRUE(wait_started(home_));

    const std::string ini = home_ + "хроматограф.ini";
    const std::string bytes = read_file(ini);
    // cp1251 on disk: "[порт]" is six bytes, and no UTF-8 Cyrillic anywhere.
    EXPECT_EQ(bytes.rfind("[\xEF\xEE\xF0\xF2]\r\ndevice_type=00000000\r\n", 0), 0u);
    EXPECT_EQ(bytes.find("\xD0"), std::string::npos);
    {
        lib::IniFile file(ini);
        for (const char* section :
             {"порт", "время", "режим_работы", "газ", "ацп", "экран", "расчёт",
              "основные_настройки", "газосумматор", "порог", "функция"})
            EXPECT_TRUE(file.section_exists(section)) << section;
        EXPECT_EQ(file.read_string("функция", "correct_gas_k", ""), "500");
        EXPECT_EQ(file.read_integer("MainForm", "Handle", 0), pid);
        EXPECT_TRUE(file.read_bool("режим_работы", "FirstStart", false));
    }
    EXPECT_TRUE(fs::is_directory(home_ + "default/default"));

    ::kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(pid), 0);
    const std::string journal = read_file(home_ + "события.txt");
    const auto close_at = journal.find(close_entry);
    ASSERT_NE(close_at, std::string::npos);
    EXPECT_LT(journal.find(start_entry), close_at);
    EXPECT_EQ(journal.substr(journal.size() - close_entry.size() - 4), close_entry + "\r\n\r\n");
    EXPECT_FALSE(lib::IniFile(ini).read_bool("режим_работы", "FirstStart", true));
    // The instance's socket is gone with it.
    EXPECT_FALSE(fs::exists(root_ + "/run/tavro/instance-" + std::to_string(pid) + ".sock"));
}

TEST_F(Station, SecondPlainStartEndsAtOnceAndInterruptIsAnOrderlyExit) {
    const pid_t first = start({"--headless"});
    ASSERT_TRUE(wait_started(home_));

    // Also without --headless, and from another folder: one main instance per user.
    const std::string other = root_ + "/other/";
    fs::create_directories(other);
    for (const auto& args : {std::vector<std::string>{"--headless"}, std::vector<std::string>{}}) {
        const pid_t second = start(args, other);
        EXPECT_EQ(wait_exit(second), 0);
        EXPECT_EQ(read_file(stderr_path(static_cast<int>(started_) - 1)), "");  // no message
    }
    EXPECT_TRUE(fs::is_empty(other));

    ::kill(first, SIGINT);
    EXPECT_EQ(wait_exit(first), 0);
    EXPECT_NE(read_file(home_ + "события.txt").find(close_entry), std::string::npos);

    // The marker went with the first instance: a new start runs.
    const pid_t third = start({"--headless"}, other);
    EXPECT_TRUE(wait_started(other));
    ::kill(third, SIGTERM);
    EXPECT_EQ(wait_exit(third), 0);
}

TEST_F(Station, SlaveWithoutMainSaysSoAndEnds) {
    const pid_t pid = start({"--headless", "-s"}, home_ + "slave/");
    EXPECT_EQ(wait_exit(pid), 0);
    EXPECT_EQ(read_file(stderr_path(0)),
              "  Программа для ведомого хроматографа: Чтобы запустить программу для ведомого "
              "хроматографа нужно запустить сначала основной хроматограф.\n");
    EXPECT_FALSE(fs::exists(home_ + "slave"));
}

TEST_F(Station, SlaveJoinsTheRunningMainInstance) {
    const pid_t main_pid = start({"--headless"});
    ASSERT_TRUE(wait_started(home_));
    const std::string slave_home = home_ + "slave/";
    fs::create_directories(slave_home);
    const pid_t slave_pid = start({"--headless", "-s"}, slave_home);
    ASSERT_TRUE(wait_started(slave_home));
    // A second slave is refused silently.
    EXPECT_EQ(wait_exit(start({"--headless", "-s"}, slave_home)), 0);

    ::kill(slave_pid, SIGTERM);
    ::kill(main_pid, SIGTERM);
    EXPECT_EQ(wait_exit(slave_pid), 0);
    EXPECT_EQ(wait_exit(main_pid), 0);
    EXPECT_EQ(lib::IniFile(slave_home + "хроматограф.ini").read_integer("MainForm", "Handle", 0),
              slave_pid);
}
