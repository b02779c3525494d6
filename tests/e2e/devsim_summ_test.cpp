// The simulator's total-gas analyzers against the program's own reader code: the separate
// analyzer's "MMV" blocks over a pseudo-terminal and over the loopback bridge (faults, refusals,
// drops, silence), and the built-in analyzer's frames of a type-1 device. At the end, the whole
// headless program with the total-gas analyzer.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "lib/beep.h"
#include "lib/lock.h"
#include "platform/comm_port.h"
#include "platform/instance_socket.h"
#include "link/device_session.h"
#include "settings/configuration.h"
#include "settings/ini_file.h"
#include "summ/summ_thread.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using e2e::occurrences;
using e2e::read_file;

template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = 10000ms) {
    return e2e::wait_for(done, limit);
}

// One devsim with a separate analyzer: the device path and the analyzer's line are its first
// two lines of output; its log goes to a file.
class Devsim {
public:
    explicit Devsim(std::vector<std::string> args, bool analyzer = true) {
        char dir[] = "/tmp/tavro-devsim-summ-XXXXXX";
        folder_ = ::mkdtemp(dir) ? dir : "/tmp";
        log_path_ = folder_ + "/devsim.log";
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            const int err = ::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err >= 0) ::dup2(err, 2);
            const std::string program = std::string(TAVRO_BIN_DIR) + "/devsim";
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
        device_ = line();
        if (analyzer) analyzer_ = line();
    }
    ~Devsim() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        fs::remove_all(folder_);
    }
    const std::string& device() const { return device_; }
    const std::string& analyzer() const { return analyzer_; }
    std::string log() const { return read_file(log_path_); }

private:
    std::string line() {
        std::string text;
        while (true) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) return text;
            char c = 0;
            if (::read(out_, &c, 1) != 1 || c == '\n') return text;
            text += c;
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::string folder_, log_path_, device_, analyzer_;
};

class AnalyzerReader : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = lib::set_beep_sink([](int, int) {});
    }
    void TearDown() override {
        reader_.reset();
        lib::set_beep_sink(previous_);
    }
    TSummThread& start(const std::string& port) {
        SummReaderSettings s;
        s.use = true;
        s.port_name = port;
        s.coeff = 0.1;  // what devsim's percentages assume
        reader_ = std::make_unique<TSummThread>(
            lock_,
            [this](double v) {
                std::lock_guard<std::mutex> hold(mutex_);
                sent_.push_back(v);
            },
            s);
        reader_->start();
        return *reader_;
    }
    std::vector<double> sent() {
        std::lock_guard<std::mutex> hold(mutex_);
        return sent_;
    }
    bool reads_near(double percent) {
        return eventually([&] { return std::fabs(reader_->current_reading() - percent) < 0.002; });
    }

    lib::lock_object lock_;
    std::unique_ptr<TSummThread> reader_;
    lib::BeepSink previous_;
    std::mutex mutex_;
    std::vector<double> sent_;
};

TEST_F(AnalyzerReader, StepOverAPseudoTerminalWithDirtyBlocks) {
    Devsim sim({"--lifetime", "30", "--mmv", "pty", "--mmv-interval", "0.05", "--mmv-profile",
                "0:0.2,1.5:0.2,1.5:0.8", "--mmv-corrupt", "5@0.2", "--mmv-cut", "5@0.6",
                "--mmv-stray", "4"});
    ASSERT_FALSE(sim.analyzer().empty());
    start(sim.analyzer());
    ASSERT_TRUE(reads_near(0.2));
    ASSERT_TRUE(reads_near(0.8));
    // Every reading passed on is one of the two levels: nothing of a bad block got through.
    for (double v : sent())
        EXPECT_TRUE(std::fabs(v - 0.2) < 0.002 || std::fabs(v - 0.8) < 0.002) << v;
}

TEST_F(AnalyzerReader, BridgeThatRefusesAndThenDropsIsFollowed) {
    Devsim sim({"--lifetime", "30", "--mmv", "tcp", "--mmv-interval", "0.05", "--mmv-refuse", "1.5",
                "--mmv-drop", "3", "--mmv-profile", "0:0.3,3:0.3,3:0.6"});
    ASSERT_NE(sim.analyzer().find("127.0.0.1:"), std::string::npos);
    start(sim.analyzer());
    ASSERT_TRUE(reads_near(0.3));
    EXPECT_TRUE(reads_near(0.6));  // after the drop, over a new connection
    EXPECT_EQ(occurrences(sim.log(), "bridge connection"), 2) << sim.log();
}

TEST_F(AnalyzerReader, SilentAnalyzerAndAPromptStop) {
    Devsim sim({"--lifetime", "30", "--mmv", "tcp", "--mmv-interval", "0.05", "--mmv-silence", "3",
                "--mmv-profile", "0:0.4"});
    start(sim.analyzer());
    ASSERT_TRUE(reads_near(0.4));
    std::this_thread::sleep_for(3000ms);  // silent now: the reader waits on the line
    const auto count = reader_->readings();
    const auto t0 = std::chrono::steady_clock::now();
    reader_->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
    EXPECT_LE(reader_->readings(), count + 1);
    EXPECT_NEAR(reader_->current_reading(), 0.4, 0.002);  // the last reading stays
}

TEST(BuiltinAnalyzerFrames, ReadingFollowsTheProfileAndAbsenceSendsNone) {
    for (bool absent : {false, true}) {
        std::vector<std::string> args{"--type",         "1", "--lifetime",     "30",
                                      "--summ-seconds", "2", "--summ-profile", "0:2.5"};
        if (absent) args.push_back("--summ-absent");
        Devsim sim(args, false);
        auto port = commport::open_device_port(sim.device(), 19200, 0, 0);
        ASSERT_TRUE(port);
        ASSERT_TRUE(devsession::start_summator(*port));
        int status4 = 0, status5 = 0, ordinary = 0;
        for (int guard = 0; guard < 10000; ++guard) {
            devproto::DecodedFrame f;
            const ResultCodes rc = devsession::read_frame(*port, {1, 14, 10, true}, f);
            if (rc != rc_ok) {
                EXPECT_EQ(rc, rc_end_marker);
                break;
            }
            if (!f.summ_frame) {
                ++ordinary;
                continue;
            }
            if (f.status == 4) ++status4;
            if (f.status == 5) {
                ++status5;
                EXPECT_NEAR(f.values[0], 2.5 * 819.1, 1.0);
            }
        }
        EXPECT_GT(ordinary, 500);
        EXPECT_EQ(status4 > 0, !absent);
        EXPECT_EQ(status5, status4);
    }
}

// --- The whole program -------------------------------------------------------------------

class TotalGasStation : public e2e::StationTest {
protected:
    void write_station(int type, const std::string& port, const std::string& summ_port,
                       int work_mode, double threshold) {
        Configuration c;
        c.device_type = static_cast<DeviceType>(type);
        c.apply_device_defaults();
        c.port_name = port;
        c.summ_port_name = summ_port;
        c.summ_use = true;
        c.summ_show = true;
        c.summ_coeff = 0.1f;
        c.porog_po_summe_value = threshold;
        c.set_cycle_duration(60);
        if (type == 1) c.program_times[3] = 30;
        c.first_start = false;
        c.settings_path = settings_path();
        ASSERT_TRUE(c.save());
        lib::IniFile ini(c.settings_path);
        char mode[16];
        std::snprintf(mode, sizeof mode, "%02X000000", work_mode);
        ini.write_string("TavroSystem", "work_mode", mode);
    }
    std::string settings_path() const { return home_ + Configuration::settings_file_name; }
    void start_station() { start_tavro({"--headless"}); }
    int stop_station() { return end_station(SIGTERM); }
};

// Work mode 4: the analysis starts once the analyzer's reading crosses the threshold, not
// before; the reading is shown once a second.
TEST_F(TotalGasStation, ThresholdStartOverAPseudoTerminal) {
    Devsim sim({"--type", "0", "--speed", "20", "--lifetime", "120", "--mmv", "pty",
                "--mmv-interval", "0.1", "--mmv-profile", "0:0.1,6:0.1,6:0.9"});
    write_station(0, sim.device(), sim.analyzer(), 4, 0.5);
    start_station();
    ASSERT_TRUE(eventually([&] { return output().find("summ 0.10") != std::string::npos; }));
    EXPECT_EQ(output().find("cycle started"), std::string::npos);  // 0.1 % is below 0.5 %
    ASSERT_TRUE(
        eventually([&] { return output().find("cycle started") != std::string::npos; }, 20000ms));
    // The indicator line comes at most once a second, so it may follow the start.
    EXPECT_TRUE(eventually([&] { return output().find("summ 0.90") != std::string::npos; }))
        << output();
    EXPECT_EQ(stop_station(), 0);
}

TEST_F(TotalGasStation, ThresholdStartOverTheBridge) {
    Devsim sim({"--type", "0", "--speed", "20", "--lifetime", "120", "--mmv", "tcp",
                "--mmv-interval", "0.1", "--mmv-refuse", "2", "--mmv-profile",
                "0:0.1,6:0.1,6:0.9"});
    write_station(0, sim.device(), sim.analyzer(), 4, 0.5);
    start_station();
    ASSERT_TRUE(eventually([&] { return output().find("summ 0.10") != std::string::npos; }));
    EXPECT_EQ(output().find("cycle started"), std::string::npos);
    ASSERT_TRUE(
        eventually([&] { return output().find("cycle started") != std::string::npos; }, 20000ms));
    EXPECT_EQ(stop_station(), 0);
}

// A slave that announces itself again and again while the analyzer's readings go out: the new
// role reaches the thread that sends the readings through the station's hand-over, never by
// that thread reading the configuration the main thread changes (the sanitizer runs of this
// test watch for it).
TEST_F(TotalGasStation, RoleChangesWhileReadingsGoOut) {
    Devsim sim({"--type", "0", "--speed", "20", "--lifetime", "120", "--mmv", "pty",
                "--mmv-interval", "0.02", "--mmv-profile", "0:0.3"});
    write_station(0, sim.device(), sim.analyzer(), 0, 5);
    start_station();
    ASSERT_TRUE(eventually([&] { return output().find("summ 0.30") != std::string::npos; }));
    const std::string runtime = root_ + "/run/tavro";
    for (int i = 0; i < 300; ++i) {
        platform::post_instance_message(runtime, station_,
                                        {platform::WM_SLAVE_HELLO, 1000 + i % 7, 0});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(stop_station(), 0);
    EXPECT_EQ(output().find("cycle started"), std::string::npos);
}

// A type-1 device whose built-in analyzer never reports: the operator is told once, "use" is
// switched off and saved, and work mode 4 falls back to manual.
TEST_F(TotalGasStation, MissingBuiltInAnalyzerIsToldOnce) {
    Devsim sim({"--type", "1", "--speed", "20", "--lifetime", "120", "--summ-absent",
                "--summ-seconds", "2"},
               false);
    write_station(1, sim.device(), "COM2", 4, 0.5);
    start_station();
    const std::string message =
        "message   ОШИБКА: Газосумматор не найден! Использование "
        "внутреннего газосумматора не возможно!";
    ASSERT_TRUE(eventually([&] { return output().find(message) != std::string::npos; }, 20000ms));
    std::this_thread::sleep_for(3000ms);
    EXPECT_EQ(occurrences(output(), message), 1);
    EXPECT_EQ(stop_station(), 0);
    Configuration saved;
    saved.load_from_folder(home_);
    EXPECT_FALSE(saved.summ_use);
    EXPECT_EQ(saved.summ_present, 2);
    lib::IniFile ini(settings_path());
    EXPECT_EQ(ini.read_string("TavroSystem", "work_mode", ""), "00000000");
}

// The built-in analyzer of a type-1 device: its one-second averages are shown, and a rising
// reading starts the analysis in work mode 4; "gsumm.dat" holds them after the exit.
TEST_F(TotalGasStation, BuiltInAnalyzerStartsTheAnalysisAndFillsTheHistory) {
    Devsim sim({"--type", "1", "--speed", "1", "--lifetime", "120", "--summ-seconds", "3",
                "--summ-profile", "0:0.1,5:0.1,5:0.9"},
               false);
    write_station(1, sim.device(), "COM2", 4, 0.5);
    start_station();
    ASSERT_TRUE(
        eventually([&] { return output().find("cycle started") != std::string::npos; }, 30000ms));
    EXPECT_EQ(stop_station(), 0);
    bool found = false;
    for (const auto& e : fs::recursive_directory_iterator(home_))
        found = found || e.path().filename() == "gsumm.dat";
    EXPECT_TRUE(found);
}

}  // namespace
