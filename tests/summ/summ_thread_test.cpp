// The separate analyzer's reader thread against analyzers made here: a pseudo-terminal (also
// one that vanishes and comes back under the same name) and a loopback TCP bridge that
// refuses, drops and falls silent.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/beep.h"
#include "lib/lock.h"
#include "summ/measurement_block.h"
#include "summ/summ_thread.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Polls every 10 ms until done is true or the limit passes, then checks once more, so a condition
// that turns true right at the deadline still counts.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 8000ms) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

Bytes block(std::int64_t raw, std::uint8_t counter = 0) {
    const auto b = summ::encode_block(counter, summ::scale_reading(raw));
    return Bytes(b.begin(), b.end());
}

// Sends the same bytes every 30 ms through `write` until stopped.
class Sender {
public:
    // thread_ is declared last, so the thread starts only after bytes_, write_ and stop_ have been
    // built; run reads all three.
    Sender(Bytes bytes, std::function<void(const Bytes&)> write)
        : bytes_(std::move(bytes)), write_(std::move(write)), thread_([this] { run(); }) {}
    ~Sender() {
        // Stopping can take up to one 30 ms sleep before join returns.
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        while (!stop_) {
            write_(bytes_);
            std::this_thread::sleep_for(30ms);
        }
    }
    Bytes bytes_;
    std::function<void(const Bytes&)> write_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A pseudo-terminal whose far end plays the analyzer.
class Pty {
public:
    Pty() {
        termios raw{};
        ::cfmakeraw(&raw);
        char name[256] = {};
        // openpty fills name with the far end's device path, which is the port the reader opens;
        // if openpty fails, path_ stays empty.
        if (::openpty(&master_, &slave_, name, &raw, nullptr) == 0) path_ = name;
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() { close(); }
    void close() {
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
        // Setting both descriptors to -1 makes a second close, such as the one from the destructor
        // after an explicit close, do nothing.
        master_ = slave_ = -1;
    }
    const std::string& path() const { return path_; }
    std::function<void(const Bytes&)> writer() {
        return [this](const Bytes& b) {
            // Nobody listening: the bytes are lost, as on a real line.
            [[maybe_unused]] auto r = ::write(master_, b.data(), b.size());
        };
    }

private:
    int master_ = -1, slave_ = -1;
    std::string path_;
};

// A loopback TCP serial bridge. Bound at once; listens when asked (a bound port that does not
// listen refuses connections).
class Bridge {
public:
    Bridge() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // sin_port stays zero, so bind takes any free port, and getsockname then reads back the
        // port that was chosen.
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Bridge() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        if (acceptor_.joinable()) acceptor_.join();
        drop();
        ::close(fd_);
    }
    std::string name() const { return "127.0.0.1:" + std::to_string(port_); }
    void listen() {
        ::listen(fd_, 4);
        // Each new connection closes and replaces the one held before it, and it is counted, so a
        // reconnect shows up as connections() == 2.
        acceptor_ = std::thread([this] {
            while (!stop_) {
                const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) return;
                std::lock_guard<std::mutex> hold(mutex_);
                if (client_ >= 0) ::close(client_);
                client_ = c;
                ++connections_;
            }
        });
    }
    // The bridge cuts the connection it holds.
    void drop() {
        std::lock_guard<std::mutex> hold(mutex_);
        if (client_ >= 0) ::close(client_);
        client_ = -1;
    }
    int connections() {
        std::lock_guard<std::mutex> hold(mutex_);
        return connections_;
    }
    bool silent = false;
    std::function<void(const Bytes&)> writer() {
        return [this](const Bytes& b) {
            std::lock_guard<std::mutex> hold(mutex_);
            // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of a SIGPIPE
            // that would end the test process.
            if (client_ >= 0 && !silent) ::send(client_, b.data(), b.size(), MSG_NOSIGNAL);
        };
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    int client_ = -1;
    int connections_ = 0;
};

class SummReader : public ::testing::Test {
protected:
    void SetUp() override {
        // Beeps are recorded by frequency instead of sounded; the previous sink is kept so
        // TearDown can put it back.
        previous_sink_ = lib::set_beep_sink([this](int frequency, int) {
            std::lock_guard<std::mutex> hold(mutex_);
            beeps_.push_back(frequency);
        });
    }
    void TearDown() override {
        // The reader is destroyed before the sink is restored, so its thread is gone before the
        // fixture's capturing sink is replaced.
        reader_.reset();
        lib::set_beep_sink(previous_sink_);
    }
    TSummThread& start(const std::string& port, double coeff = 1.0, std::int32_t type = 0) {
        SummReaderSettings s;
        s.device_type = type;
        s.use = true;
        s.port_name = port;
        s.coeff = coeff;
        reader_ = std::make_unique<TSummThread>(
            lock_,
            [this](double v) {
                // sent_ and beeps_ are filled from the reader's callbacks and read from the test
                // thread, so both go through mutex_.
                std::lock_guard<std::mutex> hold(mutex_);
                sent_.push_back(v);
            },
            s);
        reader_->start();
        return *reader_;
    }
    bool reads(double value) {
        // The reading must come within 1e-6 of the value, and eventually gives it up to 8 s.
        return eventually([&] { return std::fabs(reader_->current_reading() - value) < 1e-6; });
    }
    std::vector<double> sent() {
        std::lock_guard<std::mutex> hold(mutex_);
        return sent_;
    }
    int beeps(int frequency) {
        std::lock_guard<std::mutex> hold(mutex_);
        return static_cast<int>(std::count(beeps_.begin(), beeps_.end(), frequency));
    }

    lib::lock_object lock_;
    std::unique_ptr<TSummThread> reader_;
    lib::BeepSink previous_sink_;
    std::mutex mutex_;
    std::vector<double> sent_;
    std::vector<int> beeps_;
};

TEST_F(SummReader, ReadingArrivesOverASerialLine) {
    Pty pty;
    Sender analyzer(block(30000), pty.writer());
    start(pty.path(), 0.1);
    // current_reading is compared with the float-rounded value, while the value handed to the
    // callback must match the double within 1e-12.
    ASSERT_TRUE(reads(static_cast<float>(30000.0 / 8192 * 0.1)));
    EXPECT_GE(beeps(900), 1);
    ASSERT_FALSE(sent().empty());
    EXPECT_NEAR(sent().back(), 30000.0 / 8192 * 0.1, 1e-12);
}

TEST_F(SummReader, CorruptAndCutBlocksAreSkipped) {
    Pty pty;
    // Flipping a bit in byte 9 breaks the checksum of the first block. The good block then comes
    // cut at 11 bytes, then whole, then 'x','M','M'. Because the stream repeats every 30 ms, that
    // trailing "MM" runs into the next repetition's header.
    Bytes bad = block(99999);
    bad[9] ^= 0x40;
    const Bytes good = block(8192);  // 1 %
    Bytes stream = bad;
    stream.insert(stream.end(), good.begin(), good.begin() + 11);  // cut
    stream.insert(stream.end(), good.begin(), good.end());
    stream.insert(stream.end(), {'x', 'M', 'M'});
    Sender analyzer(stream, pty.writer());
    start(pty.path());
    // Five readings need several repetitions of the stream, and every one of them must be the good
    // block's 1 %.
    ASSERT_TRUE(eventually([&] { return sent().size() >= 5; }));
    for (double v : sent()) EXPECT_EQ(v, 1.0);
}

TEST_F(SummReader, VanishedSerialPortIsOpenedAgain) {
    char pattern[] = "/tmp/tavro-summ-XXXXXX";
    // A symlink lets the port name stay the same while the pseudo-terminal behind it changes.
    const fs::path dir = ::mkdtemp(pattern);
    const fs::path link = dir / "analyzer";
    auto first = std::make_unique<Pty>();
    fs::create_symlink(first->path(), link);
    {
        Sender analyzer(block(8192), first->writer());
        start(link.string());
        ASSERT_TRUE(reads(1.0));
    }
    first->close();  // the adapter is pulled out
    // More than two further 900 Hz beeps after the close mean the reader keeps retrying the dead
    // name.
    const int attempts = beeps(900);
    ASSERT_TRUE(eventually([&] { return beeps(900) > attempts + 2; }));  // keeps trying
    Pty second;  // ... and plugged in again under the same name
    fs::remove(link);
    fs::create_symlink(second.path(), link);
    // 2 x 8192 reads as 2 %.
    Sender analyzer(block(2 * 8192), second.writer());
    EXPECT_TRUE(reads(2.0));
    reader_.reset();
    fs::remove_all(dir);
}

TEST_F(SummReader, UseSwitchedOffClosesTheLineAndReconnectTakesTheNewPort) {
    Pty a, b;
    Sender analyzer_a(block(8192), a.writer());
    Sender analyzer_b(block(3 * 8192), b.writer());
    TSummThread& reader = start(a.path());
    ASSERT_TRUE(reads(1.0));

    SummReaderSettings s;
    s.use = true;
    s.coeff = 1;
    s.port_name = b.path();
    reader.update_settings(s);
    // New settings alone are followed by reconnect = true here; after that the reader reads b's 3
    // %.
    reader.reconnect = true;
    ASSERT_TRUE(reads(3.0));

    s.use = false;
    reader.update_settings(s);
    // Switching use off is expected to produce exactly one 3000 Hz beep.
    ASSERT_TRUE(eventually([&] { return beeps(3000) == 1; }));
    const auto count = reader.readings();
    std::this_thread::sleep_for(200ms);
    // With the line closed, the reading count stays the same over 200 ms.
    EXPECT_EQ(reader.readings(), count);
}

TEST_F(SummReader, ChromatographWithItsOwnAnalyzerLeavesThePortAlone) {
    Pty pty;
    Sender analyzer(block(8192), pty.writer());
    // With device type 1, the reader neither beeps nor reads, although an analyzer is sending on
    // the port.
    start(pty.path(), 1.0, 1);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(beeps(900), 0);
    EXPECT_EQ(reader_->readings(), 0u);
}

TEST_F(SummReader, BridgeThatRefusesIsTriedAgain) {
    Bridge bridge;
    Sender analyzer(block(8192), bridge.writer());
    start(bridge.name());
    // The port is bound but not listening, so each connection attempt is refused during this wait.
    std::this_thread::sleep_for(1500ms);  // a refused connection or two
    EXPECT_EQ(reader_->readings(), 0u);
    bridge.listen();
    EXPECT_TRUE(reads(1.0));
}

TEST_F(SummReader, BridgeThatDropsIsReconnected) {
    Bridge bridge;
    bridge.listen();
    Sender analyzer(block(8192), bridge.writer());
    start(bridge.name());
    ASSERT_TRUE(reads(1.0));
    // Dropping the connection makes the reader connect again, which is seen as a second accepted
    // connection and new readings.
    bridge.drop();
    const auto count = reader_->readings();
    ASSERT_TRUE(eventually([&] { return bridge.connections() == 2; }));
    EXPECT_TRUE(eventually([&] { return reader_->readings() > count; }));
}

TEST_F(SummReader, StopCutsAWaitShort) {
    // A bridge that answers and then says nothing: a read waits three seconds for it.
    Bridge bridge;
    bridge.listen();
    // The connection is accepted, but nothing is ever sent on it.
    bridge.silent = true;
    start(bridge.name());
    ASSERT_TRUE(eventually([&] { return bridge.connections() == 1; }));
    std::this_thread::sleep_for(100ms);
    const auto t0 = std::chrono::steady_clock::now();
    reader_->stop();
    // stop must return within 1.5 s, well under the three-second read wait.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
    EXPECT_FALSE(reader_->running());
}

}  // namespace
