// The registration computer list against a real Avahi daemon on a message bus of the test's
// own, where the machine lets the test start one; and without any daemon.

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/avahi_browser.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Gives the whole file as one string, or an empty string when the file cannot be opened, so a log
// not yet written reads as empty.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Looks only in these four folders, in this order, and ignores PATH; an empty result means the
// program was not found.
std::string find_program(const std::string& name) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
        if (::access((std::string(dir) + "/" + name).c_str(), X_OK) == 0)
            return std::string(dir) + "/" + name;
    return {};
}

// Starts the program in a child process and returns at once with its pid. The bus address is set
// only in the child, stdout and stderr both go to `log`, and a failed exec ends the child with
// status 127.
pid_t spawn(const std::vector<std::string>& args, const std::string& log,
            const std::string& bus_address = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!bus_address.empty()) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_address.c_str(), 1);
        FILE* out = std::fopen(log.c_str(), "w");
        if (out != nullptr) {
            ::dup2(::fileno(out), 1);
            ::dup2(::fileno(out), 2);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// With WNOHANG, waitpid returns 0 while the child still runs; once it has ended, the child is
// reaped and this returns false from then on.
bool alive(pid_t pid) {
    return ::waitpid(pid, nullptr, WNOHANG) == 0;
}

// A pid of -1 means the daemon was never started. Otherwise it gets SIGTERM, up to 200 checks 10
// ms apart (2 s) to end, then SIGKILL and a final reap.
void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200 && alive(pid); ++i) std::this_thread::sleep_for(10ms);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Checks every 20 ms until `limit` passes, then checks once more, so a condition that turns true
// right at the deadline still counts.
template <class Done>
bool wait_for(Done done, std::chrono::milliseconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < give_up) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

// A system message bus in a folder of the test and an Avahi daemon on it that announces this
// computer as a workstation.
class AvahiDaemon : public testing::Test {
protected:
    // mkdtemp gives each test its own fresh folder. The current bus address is saved because the
    // tests call setenv on this process.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tavro-avahi-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        old_bus_ = ::getenv("DBUS_SYSTEM_BUS_ADDRESS") ? ::getenv("DBUS_SYSTEM_BUS_ADDRESS") : "";
    }
    // Avahi is stopped before the bus it is connected to; the environment is then restored and the
    // folder removed.
    void TearDown() override {
        stop(avahi_);
        stop(bus_);
        if (old_bus_.empty())
            ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        else
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", old_bus_.c_str(), 1);
        fs::remove_all(dir_);
    }

    // Empty when both are running; otherwise why not.
    std::string start_daemons() {
        const std::string dbus = find_program("dbus-daemon");
        const std::string avahi = find_program("avahi-daemon");
        // The "missing:" prefix lets the test tell programs that are absent apart from daemons
        // that failed to start.
        if (dbus.empty() || avahi.empty()) return "missing:dbus-daemon or avahi-daemon";
        address_ = "unix:path=" + dir_ + "/bus";
        // A system-type bus that lets any user own any name and send anything, so the daemon can
        // register on it without special rights.
        std::ofstream(dir_ + "/bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>"
            << address_
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
               "<allow own=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow receive_sender=\"*\"/></policy></busconfig>\n";
        std::ofstream(dir_ + "/avahi.conf") << "[server]\nuse-ipv4=yes\nuse-ipv6=no\n"
                                               "enable-dbus=yes\n[publish]\n"
                                               "publish-workstation=yes\n";
        // --nofork keeps the daemon in the spawned process, so the pid that stop() signals is the
        // daemon's own.
        bus_ = spawn({dbus, "--config-file=" + dir_ + "/bus.conf", "--nofork"}, dir_ + "/bus.log");
        if (!wait_for([&] { return fs::exists(dir_ + "/bus"); }, 5s))
            return "the message bus did not start: " + read_file(dir_ + "/bus.log");
        avahi_ = spawn(
            {avahi, "-f", dir_ + "/avahi.conf", "--no-drop-root", "--no-chroot", "--no-rlimits"},
            dir_ + "/avahi.log", address_);
        // Waiting also ends if the daemon exits, so the log is read once more to decide whether it
        // really started.
        if (!wait_for(
                [&] {
                    return read_file(dir_ + "/avahi.log").find("Server startup complete") !=
                               std::string::npos ||
                           !alive(avahi_);
                },
                10s) ||
            read_file(dir_ + "/avahi.log").find("Server startup complete") == std::string::npos)
            return "the Avahi daemon did not start: " + read_file(dir_ + "/avahi.log");
        return {};
    }

    std::string dir_, old_bus_, address_;
    // -1 marks a daemon that was not started; stop() then does nothing.
    pid_t bus_ = -1, avahi_ = -1;
};

}  // namespace

TEST_F(AvahiDaemon, ListsTheWorkstationsTheDaemonAnnounces) {
    const std::string why = start_daemons();
    // Missing programs are a failure only when CI is set; every other case with a reason skips the
    // test.
    if (why.rfind("missing:", 0) == 0 && ::getenv("CI") != nullptr)
        FAIL() << why.substr(8) << " is not installed (scripts/install-deps.sh installs it)";
    if (!why.empty()) {
        std::cout << "skipped: " << why << '\n';
        GTEST_SKIP() << why;
    }
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    // The buffer starts zeroed and only size-1 bytes are passed, so the name stays terminated even
    // if it is cut short.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string expected = std::string(host) + ".local";
    platform::AvahiBrowser browser;
    // On a timeout, the message adds the browser's state and the daemon's log.
    EXPECT_TRUE(wait_for(
        [&] {
            const auto hosts = browser.hosts();
            return std::find(hosts.begin(), hosts.end(), expected) != hosts.end();
        },
        15s))
        << "state " << static_cast<int>(browser.state()) << ", log:\n"
        << read_file(dir_ + "/avahi.log");
    EXPECT_EQ(browser.state(), platform::AvahiBrowser::State::browsing);
}

TEST_F(AvahiDaemon, WithoutADaemonTheListIsEmptyAtOnce) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir_ + "/no-bus").c_str(), 1);
    platform::AvahiBrowser browser;
    EXPECT_TRUE(
        wait_for([&] { return browser.state() == platform::AvahiBrowser::State::no_daemon; }, 5s));
    EXPECT_TRUE(browser.hosts().empty());
}
