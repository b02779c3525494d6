// The headless station running analyses: against the chromatograph simulator on a pty, and in
// demonstration. Cycles are kept short (a 60 s device program streamed 20 times faster).

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "calibration/etalon_storage.h"
#include "e2e/e2e_support.h"
#include "e2e/station_files.h"
#include "platform/mailslot.h"
#include "settings/configuration.h"
#include "settings/ini_file.h"
#include "support/synthetic_chromatogram.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The whole file as one string; a path that cannot be opened gives an empty string, so the polls
// below keep waiting instead of failing while the station has written nothing yet.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

using e2e::calibration_percent;
using e2e::TruePeak;
const auto& peaks = e2e::six_peaks;

// Each test gets its own temporary root holding the station's home, a run directory and the
// mailslot path, and every process spawned is recorded in running_ so TearDown can kill what is
// still alive.
class Analyses : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in the buffer in place, so each test's files land in a
        // directory no other test shares.
        std::string pattern = (fs::temp_directory_path() / "tavro-e2e-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        // The trailing slash matters: file names are appended directly, as in home_ +
        // "хроматограф.ini".
        home_ = root_ + "/station/";
        fs::create_directories(home_);
        fs::create_directories(root_ + "/run");
        // The station creates this mailslot; tests wait for it to exist before writing a command
        // to it.
        mailslot_ = root_ + "/mailslots/chromatograph";
    }
    void TearDown() override {
        // A station already reaped by stop_station has been erased from running_, so it is neither
        // killed nor waited for twice.
        for (pid_t pid : running_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(root_, ignored);
    }

    // Starts a program of the build; its output goes to files. Returns its pid.
    pid_t spawn(const std::string& program, std::vector<std::string> args, const std::string& out,
                const std::string& err, const std::string& home = {}) {
        // An empty home means the fixture's own; the slave test passes a second home so the two
        // instances keep separate settings.
        const pid_t pid =
            e2e::spawn(root_, home.empty() ? home_ : home, program, std::move(args), out, err);
        running_.push_back(pid);
        return pid;
    }

    // The simulator; returns the device path it prints first.
    std::string start_devsim(int type, std::vector<std::string> extra) {
        // The test's extra arguments are appended after these defaults, so a test's own --speed
        // comes after the default one.
        std::vector<std::string> args{"--type", std::to_string(type), "--speed",
                                      "20",     "--lifetime",         "120"};
        for (const auto& p : peaks) {
            char text[128];
            // Each peak is passed as name:retention:height:width, with %g dropping trailing zeros,
            // so a retention of 30.0 prints as 30 and a width of 0.45 as 0.45.
            std::snprintf(text, sizeof text, "%s:%g:%g:%g", p.name, p.peak.retention_s,
                          p.peak.height, p.peak.width_s);
            args.push_back("--peak");
            args.push_back(text);
        }
        args.insert(args.end(), extra.begin(), extra.end());
        // devsim_ is kept so a test can kill the simulator mid-run; callers check the returned
        // path for emptiness.
        devsim_ = spawn("devsim", args, root_ + "/devsim.out", root_ + "/devsim.err");
        return e2e::first_line(root_ + "/devsim.out");
    }

    // A station for the device type: port, a 60 s program, the work mode and a calibration that
    // maps each gas's true area to calibration_percent.
    void write_station(int type, const std::string& port, int work_mode,
                       std::map<std::string, std::string> system_keys = {}, bool demo = false) {
        // Work modes as the tests use them: 1 timed, 2 continuous, 3 started by a depth mark, and
        // 0 in the test that later switches to 2 through the mailslot.
        e2e::write_station_settings(
            home_, type, port, work_mode,
            [&](Configuration& c) {
                // Only the type 1 device gets this program step changed; the other types keep
                // their defaults.
                if (type == 1) c.program_times[3] = 30;  // heating intensity 1 .. 63
                c.demo = demo;
            },
            system_keys);
        e2e::write_one_line_calibration(home_);
    }

    // Only the last station started is tracked in station_, and stop_station acts on that one.
    pid_t start_station(std::vector<std::string> args = {"--headless"}) {
        station_ = spawn("tavro", std::move(args), out_path(), root_ + "/tavro.err");
        return station_;
    }
    std::string out_path() const { return root_ + "/tavro.out"; }
    // The lines as printed, time stamps and analysis numbers included.
    std::vector<std::string> lines_with_time() const {
        std::vector<std::string> lines;
        std::istringstream in(read_file(out_path()));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Unlike lines_with_time, the events come without their time stamps and analysis numbers; the
    // file is read again on each call, so polls see fresh output.
    std::vector<std::string> output() const { return e2e::event_lines(read_file(out_path())); }
    int count(const std::string& line) const {
        int n = 0;
        for (const auto& l : output()) n += l == line;
        return n;
    }
    int count_prefix(const std::string& prefix) const {
        int n = 0;
        // rfind with position 0 only matches at the start, so this counts lines beginning with the
        // prefix.
        for (const auto& l : output()) n += l.rfind(prefix, 0) == 0;
        return n;
    }
    // Waits until `done` holds on the station's output.
    template <class Done>
    bool wait_for(Done done, std::chrono::seconds limit = 40s) {
        // done is checked before each 20 ms sleep, so a condition that already holds returns at
        // once; false means the limit passed.
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < give_up) {
            if (done()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // SIGTERM and the exit status; -1 when it hangs.
    int stop_station() {
        ::kill(station_, SIGTERM);
        const auto give_up = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < give_up) {
            int status = 0;
            // WNOHANG lets the loop give up after 20 s instead of blocking on a station that
            // ignores SIGTERM.
            if (::waitpid(station_, &status, WNOHANG) == station_) {
                // Removing the pid keeps TearDown from signalling a reaped process whose pid may
                // have been reused.
                std::erase(running_, station_);
                // The shell convention: an exit code as is, death by a signal as 128 plus its
                // number, so the tests' expected 0 means a clean exit on SIGTERM.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
    // The absolute results of the n-th published set (0-based), by gas name.
    std::map<std::string, double> results(int set) const {
        std::map<std::string, double> values;
        int seen = -1;
        for (const auto& l : output()) {
            // A new set begins at each метан result, so this relies on метан being the first
            // result of every set.
            if (l.rfind("result метан ", 0) == 0) ++seen;
            if (seen == set && l.rfind("result ", 0) == 0) {
                // The name lies between "result " (7 characters) and the last space; "result
                // сумм_газ 12.5" gives the key сумм_газ and the value 12.5. A set that never
                // appeared gives an empty map.
                const auto space = l.rfind(' ');
                values[l.substr(7, space - 7)] = std::strtod(l.c_str() + space + 1, nullptr);
            }
        }
        return values;
    }
    // Each gas must come within 1% of calibration_percent, and the sum within 1% of six times it;
    // a missing name aborts the check for this set.
    void expect_truth(int set) {
        const auto r = results(set);
        for (const auto& p : peaks) {
            ASSERT_TRUE(r.count(p.name)) << p.name;
            EXPECT_NEAR(r.at(p.name), calibration_percent, calibration_percent * 0.01) << p.name;
        }
        ASSERT_TRUE(r.count("сумм_газ"));
        EXPECT_NEAR(r.at("сумм_газ"), 6 * calibration_percent, 6 * calibration_percent * 0.01);
    }

    std::string root_, home_, mailslot_;
    pid_t devsim_ = -1, station_ = -1;
    std::vector<pid_t> running_;
};

}  // namespace

// Parameterised over device types 0, 1 and 2 by the instantiation below.
class DeviceTypes : public Analyses, public ::testing::WithParamInterface<int> {};

TEST_P(DeviceTypes, ContinuousAnalysesMatchTheTruth) {
    const int type = GetParam();
    const std::string pty = start_devsim(type, {"--cycles", "2"});
    ASSERT_FALSE(pty.empty());
    write_station(type, pty, 2);
    start_station();
    // On a timeout both the station's output and its error stream are shown.
    ASSERT_TRUE(wait_for([&] { return count("cycle finished -96") == 2; }))
        << read_file(out_path()) << read_file(root_ + "/tavro.err");
    EXPECT_EQ(output()[0], "cycle started");
    expect_truth(0);
    expect_truth(1);
    // Every line has its time; the events of an analysis carry its number.
    int started = 0;
    for (const std::string& line : lines_with_time()) {
        // event_text returning something other than the raw line shows the line carries a prefix.
        ASSERT_NE(e2e::event_text(line), line);
        const std::string event = e2e::event_text(line);
        if (event == "cycle started") ++started;
        const bool of_analysis = event.rfind("cycle ", 0) == 0 || event.rfind("result ", 0) == 0;
        // Cycle and result events must carry the count of starts so far, e.g. 2 for the second
        // analysis's results, and every other event 0.
        EXPECT_EQ(e2e::event_analysis(line), of_analysis ? started : 0) << line;
    }
    // The simulator has gone: the continuous mode keeps trying and says why, once.
    ASSERT_TRUE(wait_for([&] { return count_prefix("error ") >= 1; }));
    EXPECT_EQ(count("cycle started"), 2);
    EXPECT_EQ(stop_station(), 0);
}

INSTANTIATE_TEST_SUITE_P(Analyses, DeviceTypes, ::testing::Values(0, 1, 2));

TEST_F(Analyses, TimedModeWaitsForThePeriod) {
    const std::string pty = start_devsim(0, {"--cycles", "2"});
    write_station(0, pty, 1, {{"time_mode_period", "4"}});
    start_station();
    // The first start comes once the counter passes 4: it counts the wall clock's new seconds,
    // the first of them at once.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_for([&] { return count("cycle started") == 1; }));
    // At least 3 s rather than 4, since the first new second is counted as soon as the station
    // starts.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 3s);
    ASSERT_TRUE(wait_for([&] { return count("cycle finished -96") == 1; }));
    expect_truth(0);
    EXPECT_EQ(stop_station(), 0);
}

TEST_F(Analyses, DepthMarkRunsASeriesWithOneResult) {
    const std::string pty = start_devsim(0, {"--cycles", "2"});
    write_station(0, pty, 3, {{"max_depth_counter", "1"}});
    start_station();
    // The mailslot's existence is the sign the station can take commands; until one arrives, depth
    // mode must start nothing.
    ASSERT_TRUE(wait_for([&] { return fs::exists(mailslot_); }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(count("cycle started"), 0);
    // The command's fields are separated by CRLF here, and the depth value uses a decimal comma.
    ASSERT_TRUE(platform::mailslot_write(mailslot_, "operation=start\r\ndepth=1500,25"));
    ASSERT_TRUE(wait_for([&] { return count("cycle finished -96") == 2; }));
    // The entry cycle is not calculated, the counted one is.
    EXPECT_EQ(count("cycle started"), 2);
    // 13 result lines are one calculated set, the same count the demonstration test expects for
    // each cycle.
    EXPECT_EQ(count_prefix("result "), 13);
    expect_truth(0);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(count("cycle started"), 2);  // the series is over
    EXPECT_EQ(stop_station(), 0);
}

TEST_F(Analyses, DemonstrationPresetForANewStation) {
    start_station({"--headless", "--preset=demo"});
    ASSERT_TRUE(wait_for([&] { return count("cycle finished -100") >= 2; }));
    // Every finished demonstration cycle must publish its full set of 13 results.
    EXPECT_EQ(count_prefix("result "), 13 * count("cycle finished -100"));
    EXPECT_EQ(stop_station(), 0);
    // The preset must have written the demo flag and the continuous work mode into the station's
    // settings.
    lib::IniFile ini(home_ + "хроматограф.ini");
    EXPECT_TRUE(ini.read_bool("расчёт", "demo", false));
    EXPECT_EQ(ini.read_string("TavroSystem", "work_mode", ""), "02000000");
}

TEST_F(Analyses, PresetLeavesAnExistingStationAlone) {
    // The station already has settings, so the preset must not replace them; the port does not
    // exist, and no cycle may start.
    write_station(0, root_ + "/no-such-port", 0);
    start_station({"--headless", "--preset=demo"});
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(stop_station(), 0);
    EXPECT_EQ(count("cycle started"), 0);
    EXPECT_FALSE(lib::IniFile(home_ + "хроматограф.ini").read_bool("расчёт", "demo", true));
}

TEST_F(Analyses, MainInstanceStartsItsSlave) {
    // Both in demonstration: the main one continuous, the slave by the main one's command.
    const auto demo_station = [](const std::string& home, int mode) {
        fs::create_directories(home);
        Configuration c;
        c.demo = true;
        c.first_start = false;
        c.slave_start_sec = 30;
        // Each instance saves into its own home, and the work mode is written into the same file
        // afterwards.
        c.settings_path = home + Configuration::settings_file_name;
        ASSERT_TRUE(c.save());
        lib::IniFile(c.settings_path)
            .write_string("TavroSystem", "work_mode", mode == 2 ? "02000000" : "05000000");
    };
    const std::string slave_home = home_ + "slave/";
    demo_station(home_, 2);
    demo_station(slave_home, 5);
    const pid_t main_pid = start_station();
    // The slave finds the main instance by the handle it publishes last at start.
    ASSERT_TRUE(wait_for([&] {
        // The main instance has published itself once the Handle key holds its pid; the slave is
        // started only after that.
        return lib::IniFile(home_ + Configuration::settings_file_name)
                   .read_integer("MainForm", "Handle", 0) == main_pid;
    }));
    const std::string slave_out = root_ + "/slave.out";
    spawn("tavro", {"--headless", "-s"}, slave_out, root_ + "/slave.err", slave_home);
    // The slave's first analysis follows a main cycle that began after it announced itself.
    ASSERT_TRUE(wait_for([&] {
        // The slave writes to its own output file, which count() does not read, so it is searched
        // directly.
        return read_file(slave_out).find("cycle finished -100") != std::string::npos;
    })) << read_file(root_ + "/slave.err");
    EXPECT_EQ(stop_station(), 0);
}

// --- faults ---

TEST_F(Analyses, DeviceThatNeverAnswers) {
    const std::string pty = start_devsim(0, {"--silent-start"});
    write_station(0, pty, 2);
    start_station();
    ASSERT_TRUE(wait_for([&] {
        // The error must appear exactly once even though the station keeps running in continuous
        // mode.
        return count("error Хроматограф не ответил после запроса! (порт " + pty + ")") == 1;
    }));
    EXPECT_EQ(count("cycle started"), 0);
    EXPECT_EQ(stop_station(), 0);
}

TEST_F(Analyses, MissingPort) {
    const std::string port = root_ + "/ttyNONE";
    write_station(0, port, 2);
    start_station();
    ASSERT_TRUE(wait_for([&] {
        return count("error ОШИБКА: Невозможно открыть порт " + port +
                     ". Возможно он отсутствует на компьютере, или занят другим "
                     "устройством.") == 1;
    }));
    EXPECT_EQ(stop_station(), 0);
}

TEST_F(Analyses, SilenceMidRunThenTheNextCycleRuns) {
    // The first cycle falls silent twenty seconds in; the second runs whole.
    const std::string pty =
        start_devsim(0, {"--cycles", "2", "--silence-at", "20", "--fault-cycle", "1"});
    write_station(0, pty, 2);
    start_station();
    ASSERT_TRUE(wait_for([&] { return count("cycle finished -96") == 1; }));
    const auto lines = output();
    EXPECT_EQ(lines[0], "cycle started");
    // The lost cycle publishes nothing, so the results set 0 checked below is the second cycle's.
    EXPECT_EQ(lines[1], "error Внезапно потеряна связь с хроматографом! (порт " + pty + ")");
    EXPECT_EQ(lines[2], "cycle started");
    expect_truth(0);  // the second cycle is whole
    EXPECT_EQ(stop_station(), 0);
}

TEST_F(Analyses, LostCorruptAndStrayDataStillMatchTheTruth) {
    // 63 frames lost in a flat stretch, corrupt frames and stray bytes before the answer.
    const std::string pty = start_devsim(0, {"--cycles", "1", "--lose", "63@6", "--lose", "40@55",
                                             "--corrupt", "3@7", "--stray", "5"});
    // The station starts in mode 0 and is switched to continuous through the mailslot, this time
    // with the fields separated by LF alone.
    write_station(0, pty, 0);
    start_station();
    ASSERT_TRUE(wait_for([&] { return fs::exists(mailslot_); }));
    ASSERT_TRUE(platform::mailslot_write(mailslot_, "operation=mode\nvalue=2"));
    ASSERT_TRUE(wait_for([&] { return count("cycle finished -96") == 1; }));
    expect_truth(0);
    EXPECT_EQ(stop_station(), 0);
}

TEST_F(Analyses, VanishedPortDuringARun) {
    const std::string pty = start_devsim(0, {});
    write_station(0, pty, 2);
    start_station();
    ASSERT_TRUE(wait_for([&] { return count("cycle started") == 1; }));
    // The pause lets the run get under way before the simulator is killed, so the loss happens
    // mid-cycle.
    std::this_thread::sleep_for(300ms);
    ::kill(devsim_, SIGKILL);
    // Both errors must appear, once each: the loss during the run, then the failure to reopen the
    // vanished port.
    ASSERT_TRUE(wait_for([&] {
        return count("error Внезапно потеряна связь с хроматографом! (порт " + pty + ")") == 1 &&
               count_prefix("error ОШИБКА: Невозможно открыть порт") == 1;
    }));
    EXPECT_EQ(stop_station(), 0);
}

TEST_F(Analyses, ExitDuringARunRecordsNothingOfIt) {
    // At speed 1 a cycle lasts its real 60 s, so a prompt exit cannot come from the cycle having
    // ended.
    const std::string pty = start_devsim(0, {"--speed", "1"});
    write_station(0, pty, 2);
    start_station();
    ASSERT_TRUE(wait_for([&] { return count("cycle started") == 1; }));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(stop_station(), 0);
    // Stopping must not wait for the device to finish the cycle.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);  // no waiting for the device
    EXPECT_EQ(count("cycle abandoned"), 1);
    EXPECT_EQ(count_prefix("result "), 0);
    // "Анализ прерван остановкой программы" in the journal (cp1251).
    EXPECT_NE(read_file(home_ + "события.txt")
                  .find("\xC0\xED\xE0\xEB\xE8\xE7 \xEF\xF0\xE5\xF0\xE2\xE0\xED"),
              std::string::npos);
}
