// The device simulator against the program's own port and session code over a real
// pseudo-terminal: the program, the answer, frames that decode, faults, the end frame.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/beep.h"
#include "platform/comm_port.h"
#include "link/device_session.h"

namespace {

using namespace std::chrono_literals;

// One devsim process: its first output line is the device path; its log goes to a file.
// "{dir}" in an argument stands for the process's own temporary folder.
class Devsim {
public:
    // Makes a fresh folder with mkdtemp, falling back to /tmp when that fails, then starts devsim
    // as a child and blocks until its first line of output arrives. A failed pipe leaves pid_ and
    // out_ at -1 and the path empty.
    explicit Devsim(std::vector<std::string> args) {
        char dir[] = "/tmp/tavro-devsim-XXXXXX";
        folder_ = ::mkdtemp(dir) ? dir : "/tmp";
        log_path_ = folder_ + "/devsim.log";
        // Only the first "{dir}" in each argument is replaced; 5 is the length of "{dir}".
        for (auto& a : args)
            if (auto at = a.find("{dir}"); at != std::string::npos) a.replace(at, 5, folder_);
        // Both pipe ends are close-on-exec. dup2 onto descriptor 1 gives a copy without that flag,
        // so after exec devsim keeps only the write end, as its stdout.
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            // The log is truncated for each run. If it cannot be opened, the child keeps the
            // test's stderr.
            const int err = ::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err >= 0) ::dup2(err, 2);
            std::vector<char*> argv;
            // TAVRO_BIN_DIR is a compile-time macro naming where the built devsim lives.
            const std::string program = std::string(TAVRO_BIN_DIR) + "/devsim";
            argv.push_back(const_cast<char*>(program.c_str()));
            // args is this object's own copy, so data() gives writable strings that live until
            // execv replaces the child.
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
        // Waits up to 5 s for each byte. An empty path means devsim printed nothing, and callers
        // print log() when they check for that.
        path_ = first_line();
    }
    // A child already reaped by wait_exit is not signalled again, since its pid may have been
    // reused. Only the log, truth.jsonl and the folder are removed, so rmdir fails if devsim left
    // other files.
    ~Devsim() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        std::remove(log_path_.c_str());
        std::remove((folder_ + "/truth.jsonl").c_str());
        ::rmdir(folder_.c_str());
    }
    const std::string& path() const { return path_; }
    std::string folder() const { return folder_; }
    // Rereads the whole log file on each call, so a test sees what devsim has written up to that
    // moment.
    std::string log() const {
        std::ifstream f(log_path_);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // The exit status, or -1 when it is still running after the wait.
    int wait_exit(std::chrono::milliseconds limit) {
        // Polls with WNOHANG every 20 ms instead of blocking. A death by signal reports 128, which
        // keeps it apart from 0 and from -1 (still running).
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

private:
    // Reads one byte at a time so nothing after the newline is taken from the pipe. Timeout, end
    // of file or a read error return the partial line.
    std::string first_line() {
        std::string line;
        while (true) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) return line;
            char c = 0;
            if (::read(out_, &c, 1) != 1 || c == '\n') return line;
            line += c;
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    std::string folder_, log_path_, path_;
};

// Result of reading one run: good frames in order, the count of frames rejected as bad, the
// counter gaps, and the code that ended the run.
struct Stream {
    std::vector<devproto::DecodedFrame> frames;
    int bad = 0;
    int counter_jumps = 0;  // places where the counter skipped frames
    ResultCodes end = rc_ok;
};

Stream read_until_end(BytePort& port, const devproto::FrameSettings& settings) {
    Stream s;
    // The guard bounds a stream that never ends. If it runs out, end stays rc_ok, which no test
    // expects.
    for (int guard = 0; guard < 200000; ++guard) {
        devproto::DecodedFrame f;
        const ResultCodes rc = devsession::read_frame(port, settings, f);
        // A bad frame does not end the run. It is counted and reading goes on, so the frames after
        // it still arrive.
        if (rc == rc_bad_frame) {
            ++s.bad;
            continue;
        }
        // Any other failure, whether the end marker or a timeout, ends the run and is kept as its
        // result.
        if (rc != rc_ok) {
            s.end = rc;
            break;
        }
        // The counter has seven bits and wraps, e.g. 127 is followed by (127 + 1) & 0x7F = 0.
        // Total-gas frames, and the frame right after one, are not checked. A gap counts once
        // however many frames it spans.
        if (!s.frames.empty() && !f.summ_frame && !s.frames.back().summ_frame &&
            f.counter != ((s.frames.back().counter + 1) & 0x7F))
            ++s.counter_jumps;
        s.frames.push_back(f);
    }
    return s;
}

struct DeviceCase {
    int type;
    int speed;
    devproto::DeviceProgram program;
    devproto::FrameSettings settings;
    // Sets how many frames a run of a given length yields and the time step between them.
    double frames_per_second;
    double full_scale;  // the receiving program's divisor
    double volts;
};

// Type 0 yields 400 frames a second; a raw value of 16384000 scales to 2.5 V, i.e. 2500 mV.
const DeviceCase type0{
    0, 19200, {2, 23, 30, 35, 55, 70, 120, 0, 0}, {0, 14, 10, false}, 400, 16384.0 * 1000, 2.5};
const DeviceCase type1{
    1, 19200, {2, 18, 70, 1, 120, 0, 0, 0, 0}, {1, 14, 10, true}, 400, 16384.0 * 1000, 2.5};
const DeviceCase type2{2,          115200, {4, 6, 7, 10, 10, 15, 50, 35, 0}, {2, 24, 1, false}, 10,
                       16777216.0, 1.25};

class DevsimSelfTest : public ::testing::Test {
protected:
    // Swaps in a beep sink that does nothing and keeps the old one for TearDown to restore.
    void SetUp() override {
        previous_ = lib::set_beep_sink([](int, int) {});
    }
    void TearDown() override { lib::set_beep_sink(previous_); }

    static std::unique_ptr<commport::SerialPort> open(const Devsim& sim, const DeviceCase& d) {
        // Opens the pseudo-terminal at the device's own line speed.
        return commport::open_device_port(sim.path(), d.speed, 0, 0);
    }

private:
    lib::BeepSink previous_;
};

TEST_F(DevsimSelfTest, EachDeviceTypeServesAWholeCycle) {
    for (const DeviceCase& d : {type0, type1, type2}) {
        SCOPED_TRACE(d.type);
        // Type 2 yields only 10 frames a second, so it runs 20 s for 200 frames; types 0 and 1
        // give 4 × 400 = 1600.
        const int seconds = d.type == 2 ? 20 : 4;
        Devsim sim({"--type", std::to_string(d.type), "--speed", "0", "--cycles", "1", "--duration",
                    std::to_string(seconds)});
        ASSERT_FALSE(sim.path().empty()) << sim.log();
        auto port = open(sim, d);
        ASSERT_NE(port, nullptr);
        ASSERT_EQ(devsession::start_device(*port, d.type, d.program), rc_ok) << sim.log();
        const Stream s = read_until_end(*port, d.settings);
        EXPECT_EQ(s.end, rc_end_marker);
        EXPECT_EQ(s.bad, 0);
        EXPECT_EQ(s.counter_jumps, 0);
        ASSERT_EQ(s.frames.size(), static_cast<std::size_t>(seconds * d.frames_per_second));
        EXPECT_EQ(s.frames.front().counter, 1);  // the first frame counts one sample
        if (d.type == 2) {
            EXPECT_DOUBLE_EQ(s.frames.front().temperature, 35.0);
        }
        // The port is closed first, and devsim must then exit with status 0 within 5 s.
        port->close();
        EXPECT_EQ(sim.wait_exit(5s), 0);
    }
}

// With noise off, two Gaussian peaks are injected. The summed signal over a window must match
// height × sigma × sqrt(2π) to within 1%, and devsim's truth file must record the same values.
TEST_F(DevsimSelfTest, DecodedSignalCarriesTheTrueAreas) {
    for (const DeviceCase& d : {type0, type2}) {
        SCOPED_TRACE(d.type);
        Devsim sim({"--type", std::to_string(d.type), "--speed", "0", "--cycles", "1", "--duration",
                    "12", "--noise", "0", "--peak", "a:3:20:0.4", "--peak", "b:7:250:0.5",
                    "--truth", "{dir}/truth.jsonl"});
        auto port = open(sim, d);
        ASSERT_NE(port, nullptr);
        ASSERT_EQ(devsession::start_device(*port, d.type, d.program), rc_ok);
        const Stream s = read_until_end(*port, d.settings);
        ASSERT_EQ(s.end, rc_end_marker);
        // Millivolts as the acquisition scales them; areas over each peak's +-4 sigma.
        auto mv = [&](const devproto::DecodedFrame& f) {
            return 1000.0 * f.values[0] * d.volts / d.full_scale;
        };
        // The first frame serves as the baseline because, with no noise, the signal at t = 0 lies
        // far outside both peaks.
        const double baseline = mv(s.frames.front());
        auto area = [&](double from_s, double to_s) {
            double sum = 0;
            for (std::size_t i = 0; i < s.frames.size(); ++i) {
                // Frame i lies at i / fps seconds, so dividing the sum by fps turns it into mV·s;
                // for type 2 each frame weighs 0.1 s.
                const double t = static_cast<double>(i) / d.frames_per_second;
                if (t >= from_s && t < to_s) sum += mv(s.frames[i]) - baseline;
            }
            return sum / d.frames_per_second;
        };
        // Peak a: 20 × 0.4 × 2.5066 ≈ 20.05 mV·s over 3 ± 1.6 s. Peak b: 250 × 0.5 × 2.5066 ≈
        // 313.3285 over 7 ± 2 s, the figure the truth line must hold.
        const double truth_a = 20 * 0.4 * std::sqrt(2 * M_PI);
        const double truth_b = 250 * 0.5 * std::sqrt(2 * M_PI);
        EXPECT_NEAR(area(1.4, 4.6), truth_a, truth_a * 0.01);
        EXPECT_NEAR(area(5.0, 9.0), truth_b, truth_b * 0.01);
        std::ifstream truth(sim.folder() + "/truth.jsonl");
        std::string line_a, line_b;
        std::getline(truth, line_a);
        std::getline(truth, line_b);
        // rfind with start 0 returns 0 only when line_a begins with the text, so this checks the
        // start of the line.
        EXPECT_EQ(line_a.rfind("{\"name\":\"a\",\"channel\":0,\"retention_s\":3,", 0), 0u)
            << line_a;
        EXPECT_NE(line_b.find("\"area_mv_s\":313.3285"), std::string::npos) << line_b;
    }
}

// Each block ends its own devsim and port before the next starts.
TEST_F(DevsimSelfTest, AnswerFaults) {
    {
        Devsim sim({"--type", "0", "--stray", "9", "--speed", "0", "--duration", "1"});
        auto port = open(sim, type0);
        EXPECT_EQ(devsession::start_device(*port, 0, type0.program), rc_ok);
    }
    {
        // The first program goes unanswered; the repeated one starts the device.
        Devsim sim({"--type", "0", "--ignore-programs", "1", "--speed", "0", "--duration", "1"});
        auto port = open(sim, type0);
        EXPECT_EQ(devsession::start_device(*port, 0, type0.program), rc_ok);
        EXPECT_EQ(read_until_end(*port, type0.settings).end, rc_end_marker);
        EXPECT_NE(sim.log().find("program 1 left unanswered"), std::string::npos);
    }
    {
        Devsim sim({"--type", "2", "--silent-start"});
        auto port = open(sim, type2);
        // A device that stays quiet at start must make start_device give up with rc_timeout.
        EXPECT_EQ(devsession::start_device(*port, 2, type2.program), rc_timeout);
    }
    {
        // A program the device does not accept gets no answer.
        Devsim sim({"--type", "0", "--expect-program", "2,23,30,35,55,70,100,0"});
        auto port = open(sim, type0);
        EXPECT_EQ(devsession::start_device(*port, 0, type0.program), rc_timeout);
        EXPECT_NE(sim.log().find("program rejected: value 7 is 120, expected 100"),
                  std::string::npos);
    }
    {
        // An answer that does not fit the program must also end in rc_timeout.
        Devsim sim({"--type", "1", "--wrong-answer", "2"});
        auto port = open(sim, type1);
        EXPECT_EQ(devsession::start_device(*port, 1, type1.program), rc_timeout);
    }
}

// Each case runs 2 s. Types 0 and 1 yield 800 frames and type 2 yields 20; each fault takes its
// frames from that total. For example, 63 lost frames leave 737 and one counter gap, and 3 corrupt
// frames leave 17 with 3 bad.
TEST_F(DevsimSelfTest, StreamFaults) {
    struct Case {
        const char* what;
        DeviceCase device;
        std::vector<std::string> faults;
        ResultCodes end;
        int bad;
        int jumps;
        std::size_t frames;
    };
    const Case cases[] = {
        {"lost frames", type0, {"--lose", "63@1"}, rc_end_marker, 0, 1, 2 * 400 - 63},
        {"corrupt type-2 frames", type2, {"--corrupt", "3@1"}, rc_end_marker, 3, 1, 20 - 3},
        // A 4-byte frame without its sync bit is skipped over: a lost frame to the reader.
        {"frame without sync", type1, {"--corrupt", "1@1"}, rc_end_marker, 0, 1, 2 * 400 - 1},
        {"short frame", type0, {"--short", "1@1"}, rc_end_marker, 1, 1, 2 * 400 - 1},
        {"silence mid-run", type2, {"--silence-at", "1"}, rc_timeout, 0, 0, 10},
        {"late end", type1, {"--late-end", "1"}, rc_end_marker, 0, 0, 3 * 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{
            "--type", std::to_string(c.device.type), "--speed", "0", "--duration", "2"};
        args.insert(args.end(), c.faults.begin(), c.faults.end());
        Devsim sim(args);
        auto port = open(sim, c.device);
        ASSERT_NE(port, nullptr);
        ASSERT_EQ(devsession::start_device(*port, c.device.type, c.device.program), rc_ok);
        const Stream s = read_until_end(*port, c.device.settings);
        EXPECT_EQ(s.end, c.end);
        EXPECT_EQ(s.bad, c.bad);
        EXPECT_EQ(s.counter_jumps, c.jumps);
        EXPECT_EQ(s.frames.size(), c.frames);
    }
}

TEST_F(DevsimSelfTest, LineThatGoesAwayReadsAsSilence) {
    // In real time, so the reader is still at work when the line goes.
    Devsim sim({"--type", "0", "--speed", "1", "--duration", "2", "--vanish-at", "0.5"});
    auto port = open(sim, type0);
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(devsession::start_device(*port, 0, type0.program), rc_ok);
    const auto start = std::chrono::steady_clock::now();
    const Stream s = read_until_end(*port, type0.settings);
    EXPECT_EQ(s.end, rc_timeout);
    EXPECT_GT(s.frames.size(), 0u);
    EXPECT_LE(s.frames.size(), 200u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(sim.wait_exit(5s), 0);
}

TEST_F(DevsimSelfTest, Type1TotalGasMode) {
    for (bool absent : {false, true}) {
        SCOPED_TRACE(absent);
        std::vector<std::string> args{"--type",         "1", "--speed",      "0",
                                      "--summ-seconds", "1", "--summ-volts", "2.5"};
        if (absent) args.push_back("--summ-absent");
        Devsim sim(args);
        auto port = open(sim, type1);
        // start_summator returns a bool, unlike start_device's result code.
        ASSERT_TRUE(devsession::start_summator(*port));
        const Stream s = read_until_end(*port, type1.settings);
        EXPECT_EQ(s.end, rc_end_marker);
        int announces = 0, readings = 0;
        for (const auto& f : s.frames) {
            if (!f.summ_frame) continue;
            if (f.status == 4) ++announces;
            if (f.status == 5) {
                ++readings;
                EXPECT_DOUBLE_EQ(f.values[0], 2048.0);  // 2.5 V of 10 V in 8191 steps
            }
        }
        // With the analyzer marked absent, no total-gas frames come at all; otherwise there are 8
        // announcements and 8 readings.
        EXPECT_EQ(announces, absent ? 0 : 8);
        EXPECT_EQ(readings, absent ? 0 : 8);
        // Ordinary frames are counted as the total minus those with status 4 or 5.
        EXPECT_EQ(s.frames.size() - static_cast<std::size_t>(announces + readings), 400u);
    }
}

TEST_F(DevsimSelfTest, ServesSeveralCyclesThenLeaves) {
    // The fault applies only to cycle 1: silence at 0.5 s gives 200 frames and a timeout. Cycle 2
    // runs its full second, 400 frames, ending on the marker.
    Devsim sim({"--type", "0", "--speed", "0", "--duration", "1", "--cycles", "2", "--silence-at",
                "0.5", "--fault-cycle", "1"});
    for (int cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE(cycle);
        // The link opens the port for every run and closes it at the end.
        auto port = open(sim, type0);
        ASSERT_NE(port, nullptr);
        ASSERT_EQ(devsession::start_device(*port, 0, type0.program), rc_ok);
        const Stream s = read_until_end(*port, type0.settings);
        EXPECT_EQ(s.end, cycle == 1 ? rc_timeout : rc_end_marker);
        EXPECT_EQ(s.frames.size(), cycle == 1 ? 200u : 400u);
    }
    // After serving both cycles devsim exits by itself with status 0.
    EXPECT_EQ(sim.wait_exit(5s), 0);
}

}  // namespace
