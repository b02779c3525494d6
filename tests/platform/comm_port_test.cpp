#include "platform/comm_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "lib/beep.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using commport::CommPort;
using commport::SerialPort;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// A pseudo-terminal: the test plays the device on the master side and keeps the slave open,
// as the simulator does, so the line outlives the port's closes.
struct Pty {
    int master = -1;
    int slave = -1;
    std::string path;

    Pty() {
        char name[256] = {};
        termios raw{};
        ::cfmakeraw(&raw);
        if (::openpty(&master, &slave, name, &raw, nullptr) == 0) path = name;
    }
    ~Pty() {
        close_master();
        if (slave >= 0) ::close(slave);
    }
    void close_master() {
        if (master >= 0) ::close(master);
        master = -1;
    }
    void send(const std::string& s) const {
        ASSERT_EQ(::write(master, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    std::string receive(std::size_t n) const {
        std::string out;
        while (out.size() < n) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) break;
            char buf[64];
            const ssize_t r = ::read(master, buf, std::min(sizeof buf, n - out.size()));
            if (r <= 0) break;
            out.append(buf, static_cast<std::size_t>(r));
        }
        return out;
    }
};

// Beeps of the bridge's opening would each take 200 ms of silence.
class QuietBeeps : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = lib::set_beep_sink([](int, int) {});
    }
    void TearDown() override { lib::set_beep_sink(previous_); }

private:
    lib::BeepSink previous_;
};

// --- Names and mode texts ----------------------------------------------------------------

TEST(PortNames, DevicePaths) {
    const std::pair<const char*, const char*> cases[] = {
        {"COM1", "/dev/ttyS0"},   {"COM3", "/dev/ttyS2"},       {"COM12", "/dev/ttyS11"},
        {"com2", "/dev/ttyS1"},   {"/dev/pts/7", "/dev/pts/7"}, {"ttyUSB0", "/dev/ttyUSB0"},
        {"COM0", "/dev/COM0"},    {"COMx", "/dev/COMx"},        {"COM", "/dev/COM"},
        {"/tmp/a b", "/tmp/a b"},
    };
    for (auto [name, path] : cases) EXPECT_EQ(commport::device_path(name), path) << name;
}

TEST(PortNames, ControlTextFromTheSettings) {
    EXPECT_EQ(commport::control_text(19200, 0, 0), "19200,n,8,1");
    EXPECT_EQ(commport::control_text(19200, 2, 2), "19200,e,8,2");
    EXPECT_EQ(commport::control_text(9600, 1, 1), "9600,o,8,1.5");
    EXPECT_EQ(commport::control_text(115200, 3, 0), "115200,m,8,1");
    EXPECT_EQ(commport::control_text(115200, 4, 0), "115200,s,8,1");
    EXPECT_EQ(commport::control_text(38400, 7, -1), "38400,n,8,1");
}

TEST(PortNames, ModeTextParsing) {
    struct Case {
        const char* text;
        bool valid;
        int speed;
        char parity;
        int bits;
        int stop_tenths;
    };
    const Case cases[] = {
        {"19200,n,8,1", true, 19200, 'n', 8, 10},
        {" 9600 , E , 7 , 2 ", true, 9600, 'e', 7, 20},
        {"115200,m,8,1.5", true, 115200, 'm', 8, 15},
        {"300,s,5,1", true, 300, 's', 5, 10},
        {"19201,n,8,1", false},
        {"19200,x,8,1", false},
        {"19200,n,9,1", false},
        {"19200,n,8,3", false},
        {"19200,n,8", false},
        {"19200,n,8,1,1", false},
        {"19200,,8,1", false},
        {"abc,n,8,1", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto m = commport::parse_mode_text(c.text);
        ASSERT_EQ(m.has_value(), c.valid);
        if (!m) continue;
        EXPECT_EQ(m->speed, c.speed);
        EXPECT_EQ(m->parity, c.parity);
        EXPECT_EQ(m->data_bits, c.bits);
        EXPECT_EQ(m->stop_tenths, c.stop_tenths);
    }
}

TEST(PortNames, BridgeNames) {
    const std::tuple<const char*, const char*, int> cases[] = {
        {"gate:4001", "gate", 4001},   {"10.0.0.5:4001", "10.0.0.5", 4001},
        {"gate:", "gate", 22002},      {"gate:abc", "gate", 22002},
        {"gate:4001x", "gate", 22002}, {"gate:0", "gate", 22002},
        {"gate:70000", "gate", 22002}, {"a:b:c", "a", 22002},
    };
    for (auto [name, host, port] : cases) {
        auto a = commport::parse_bridge_name(name);
        EXPECT_EQ(a.host, host) << name;
        EXPECT_EQ(a.port, port) << name;
    }
}

// --- The serial port on a pseudo-terminal ------------------------------------------------

TEST(PortNames, LineSettingsFromTheModeText) {
    struct Case {
        const char* text;
        tcflag_t set;
        tcflag_t clear;
        speed_t speed;
    };
    const Case cases[] = {
        {"19200,n,8,1", CS8, PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS, B19200},
        {"19200,e,8,2", CS8 | PARENB | CSTOPB, PARODD | CMSPAR, B19200},
        {"9600,o,8,1.5", CS8 | PARENB | PARODD | CSTOPB, CMSPAR, B9600},
        {"38400,m,8,1", CS8 | PARENB | PARODD | CMSPAR, CSTOPB, B38400},
        {"57600,s,8,1", CS8 | PARENB | CMSPAR, PARODD | CSTOPB, B57600},
        {"115200,n,7,1", CS7, PARENB, B115200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Start from a cooked line with everything switched on that must go.
        termios t{};
        t.c_cflag = CS5 | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
        t.c_lflag = ICANON | ECHO | ISIG;
        t.c_iflag = ICRNL | IXON;
        ASSERT_TRUE(commport::make_line_termios(c.text, t));
        EXPECT_EQ(t.c_cflag & c.set, c.set);
        EXPECT_EQ(t.c_cflag & c.clear, 0u);
        EXPECT_EQ(t.c_cflag & CSIZE, c.set & CSIZE);
        EXPECT_NE(t.c_cflag & (CLOCAL | CREAD), 0u);
        EXPECT_EQ(::cfgetispeed(&t), c.speed);
        EXPECT_EQ(::cfgetospeed(&t), c.speed);
        EXPECT_NE(t.c_iflag & INPCK, 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
    }
    termios t{};
    t.c_cflag = CS7;
    EXPECT_FALSE(commport::make_line_termios("19200,q,8,1", t));
    EXPECT_EQ(t.c_cflag, static_cast<tcflag_t>(CS7));
}

// --- The serial port on a pseudo-terminal ------------------------------------------------

// A pseudo-terminal keeps the speed and the stop bits but forces 8 bits without parity, so
// only those reach the line here.
TEST(SerialPortLine, AppliesTheModeText) {
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    SerialPort port;
    ASSERT_TRUE(port.open(pty.path));
    ASSERT_TRUE(port.apply_mode("9600,o,8,2"));
    termios t{};
    ASSERT_EQ(::tcgetattr(port.fd(), &t), 0);
    EXPECT_EQ(::cfgetispeed(&t), B9600);
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_NE(t.c_iflag & INPCK, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    // A text it cannot use changes nothing.
    EXPECT_FALSE(port.apply_mode("19200,q,8,1"));
    ASSERT_EQ(::tcgetattr(port.fd(), &t), 0);
    EXPECT_EQ(::cfgetispeed(&t), B9600);
}

TEST(SerialPortLine, OpenRefusals) {
    SerialPort port;
    EXPECT_FALSE(port.open("/dev/tavro-no-such-port"));
    EXPECT_FALSE(port.is_open());
    char file[] = "/tmp/tavro-not-a-tty-XXXXXX";
    const int fd = ::mkstemp(file);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(port.open(file));  // a plain file is no device
    ::close(fd);
    ::unlink(file);

    Pty pty;
    ASSERT_TRUE(port.open(pty.path));
    EXPECT_FALSE(port.open(pty.path));  // already open
    if (::geteuid() != 0) {             // the superuser passes the exclusive lock
        SerialPort second;
        EXPECT_FALSE(second.open(pty.path));
    }
    // Closing gives the line back, even while the other side keeps it open.
    port.close();
    EXPECT_FALSE(port.is_open());
    EXPECT_TRUE(port.open(pty.path));
}

TEST(SerialPortLine, ReadTimeouts) {
    Pty pty;
    SerialPort port;
    ASSERT_TRUE(port.open(pty.path));
    ASSERT_TRUE(port.apply_mode("19200,n,8,1"));
    port.set_timeouts(500, 300);
    std::array<std::uint8_t, 8> buf{};

    // Silence: the first byte waits for the total constant, then the read gives nothing.
    auto t = Clock::now();
    EXPECT_EQ(port.read(buf.data(), 1), 0);
    EXPECT_GE(seconds_since(t), 0.25);
    EXPECT_LT(seconds_since(t), 5.0);

    // Fewer bytes than asked: what came, after one interval of quiet.
    pty.send("ab");
    EXPECT_EQ(port.read(buf.data(), 4), 2);
    EXPECT_EQ(buf[0], 'a');
    EXPECT_EQ(buf[1], 'b');

    // Bytes that keep coming within the interval make one read.
    std::thread device([&] {
        pty.send("cd");
        std::this_thread::sleep_for(50ms);
        pty.send("ef");
    });
    EXPECT_EQ(port.read(buf.data(), 4), 4);
    device.join();
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 4), "cdef");

    // Writes reach the device.
    const std::uint8_t out[] = {0x02, 0x17, 0xB1};
    EXPECT_TRUE(port.write(out, sizeof out));
    port.flush();
    EXPECT_EQ(pty.receive(3), std::string("\x02\x17\xB1", 3));
}

TEST(SerialPortLine, VanishedDeviceFailsAtOnce) {
    Pty pty;
    SerialPort port;
    ASSERT_TRUE(port.open(pty.path));
    port.set_timeouts(5000, 5000);
    pty.close_master();
    std::array<std::uint8_t, 4> buf{};
    auto t = Clock::now();
    EXPECT_EQ(port.read(buf.data(), 4), -1);
    EXPECT_LT(seconds_since(t), 4.0);
}

TEST(SerialPortLine, CancelCutsAWaitShort) {
    Pty pty;
    SerialPort port;
    ASSERT_TRUE(port.open(pty.path));
    port.set_timeouts(10000, 10000);
    std::thread owner([&] {
        std::this_thread::sleep_for(100ms);
        port.cancel();
    });
    std::array<std::uint8_t, 4> buf{};
    auto t = Clock::now();
    EXPECT_EQ(port.read(buf.data(), 4), -1);
    owner.join();
    EXPECT_LT(seconds_since(t), 5.0);
    EXPECT_EQ(port.read(buf.data(), 4), -1);  // stays cancelled
    port.close();
    ASSERT_TRUE(port.open(pty.path));  // a new opening starts afresh
    pty.send("x");
    EXPECT_EQ(port.read(buf.data(), 1), 1);
}

// The batched reader's calls: one read takes whatever has gathered; a pause and a wait are cut
// short by a cancel from another thread, and so is every later one.
TEST(SerialPortLine, ReadAvailableAndPause) {
    Pty pty;
    SerialPort port;
    ASSERT_TRUE(port.open(pty.path));
    std::array<std::uint8_t, 64> buf{};
    EXPECT_EQ(port.read_available(buf.data(), buf.size(), 0), 0);  // nothing there, no wait
    pty.send("abcdef");
    pty.send("gh");
    EXPECT_TRUE(port.pause(50));
    EXPECT_EQ(port.read_available(buf.data(), buf.size(), 1000), 8);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 8), "abcdefgh");
    std::thread late([&] {
        std::this_thread::sleep_for(50ms);
        pty.send("i");
    });
    EXPECT_EQ(port.read_available(buf.data(), buf.size(), 5000), 1);  // waits for the first
    late.join();

    std::thread owner([&] {
        std::this_thread::sleep_for(100ms);
        port.cancel();
    });
    auto t = Clock::now();
    EXPECT_FALSE(port.pause(10000));
    owner.join();
    EXPECT_LT(seconds_since(t), 5.0);
    EXPECT_EQ(port.read_available(buf.data(), buf.size(), 10000), -1);
    EXPECT_FALSE(port.pause(10000));

    // A hung-up line fails at once.
    SerialPort other;
    ASSERT_TRUE(other.open(pty.path));
    pty.close_master();
    EXPECT_EQ(other.read_available(buf.data(), buf.size(), 5000), -1);
}

TEST(SerialPortLine, DevicePortAsTheLinkOpensIt) {
    EXPECT_EQ(commport::open_device_port("/dev/tavro-no-such-port", 19200, 0, 0), nullptr);
    Pty pty;
    // A pseudo-terminal refuses RTS; the port opens all the same.
    auto port = commport::open_device_port(pty.path, 19200, 2, 2);
    ASSERT_NE(port, nullptr);
    termios t{};
    ASSERT_EQ(::tcgetattr(port->fd(), &t), 0);
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(::cfgetospeed(&t), B19200);
    // One second of silence reads as nothing: the frame reader's -99.
    std::uint8_t b = 0;
    auto start = Clock::now();
    EXPECT_EQ(port->read(&b, 1), 0);
    EXPECT_GE(seconds_since(start), 0.9);
}

// --- CommPort on a serial line ------------------------------------------------------------

TEST_F(QuietBeeps, CommPortSerialWaitForAndRead) {
    Pty pty;
    CommPort port;
    EXPECT_FALSE(port.close_port());
    ASSERT_TRUE(port.open(pty.path));
    EXPECT_TRUE(port.is_open());
    EXPECT_FALSE(port.open(pty.path));  // already open: nothing changes
    EXPECT_EQ(port.name(), pty.path);
    EXPECT_FALSE(port.setup(9600, 5, 100, -1, false));
    ASSERT_TRUE(port.setup(9600, 0, 100, -1, false));

    pty.send("MMV");
    EXPECT_TRUE(port.wait_for("MMV"));
    pty.send("MXV");
    EXPECT_FALSE(port.wait_for("MMV"));
    EXPECT_FALSE(port.timed_out);
    EXPECT_TRUE(port.wait_for("V"));  // the byte after the mismatch is still on the line

    EXPECT_FALSE(port.wait_for("MMV"));  // silence
    EXPECT_TRUE(port.timed_out);

    std::array<std::uint8_t, 21> block{};
    std::size_t count = 0;
    pty.send("0123456789");
    EXPECT_TRUE(port.read(block.data(), block.size(), count));
    EXPECT_EQ(count, 10u);
    EXPECT_TRUE(port.timed_out);

    EXPECT_TRUE(port.close_port());
    EXPECT_FALSE(port.is_open());
}

TEST_F(QuietBeeps, CommPortSerialFailedReadReopens) {
    auto pty = std::make_unique<Pty>();
    CommPort port;
    ASSERT_TRUE(port.open(pty->path));
    ASSERT_TRUE(port.setup(9600, 0, 100, -1, false));
    pty.reset();  // the device is gone for good
    std::array<std::uint8_t, 4> buf{};
    std::size_t count = 0;
    EXPECT_FALSE(port.read(buf.data(), buf.size(), count));
    EXPECT_FALSE(port.is_open());  // the reopening found no device
    EXPECT_FALSE(port.read(buf.data(), buf.size(), count));
}

// --- CommPort over TCP to a bridge --------------------------------------------------------

class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd_); }
    int port() const { return port_; }
    // The next connection, or -1 after two seconds.
    int accept_one() const {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return -1;
        return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback port nobody listens on.
int free_port() {
    Listener l;
    return l.port();
}

TEST_F(QuietBeeps, BridgeReadsWritesAndReconnectsAfterADrop) {
    Listener bridge;
    CommPort port;
    ASSERT_TRUE(port.open("127.0.0.1:" + std::to_string(bridge.port())));
    EXPECT_TRUE(port.is_open());
    EXPECT_TRUE(port.connected());
    EXPECT_TRUE(port.setup(9600, 0, 100, -1, false));  // nothing to set up on a bridge
    int peer = bridge.accept_one();
    ASSERT_GE(peer, 0);

    ASSERT_EQ(::send(peer, "MMVabc", 6, 0), 6);
    EXPECT_TRUE(port.wait_for("MMV"));
    std::array<std::uint8_t, 3> buf{};
    std::size_t count = 0;
    EXPECT_TRUE(port.read(buf.data(), buf.size(), count));
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), "abc");
    const std::uint8_t out[] = {'h', 'i'};
    EXPECT_TRUE(port.write(out, 2));
    char got[2] = {};
    EXPECT_EQ(::recv(peer, got, 2, MSG_WAITALL), 2);

    // The bridge drops the connection: the read fails, the next one connects again.
    ::close(peer);
    EXPECT_FALSE(port.read(buf.data(), buf.size(), count));
    EXPECT_FALSE(port.connected());
    EXPECT_TRUE(port.is_open());
    std::thread server([&] {
        peer = bridge.accept_one();
        if (peer >= 0) ::send(peer, "xyz", 3, 0);
    });
    EXPECT_TRUE(port.read(buf.data(), buf.size(), count));
    server.join();
    EXPECT_EQ(std::string(buf.begin(), buf.end()), "xyz");
    EXPECT_TRUE(port.close_port());
    EXPECT_FALSE(port.is_open());
    ::close(peer);
}

TEST_F(QuietBeeps, BridgeSilenceTimesOut) {
    Listener bridge;
    CommPort port;
    ASSERT_TRUE(port.open("localhost:" + std::to_string(bridge.port())));
    const int peer = bridge.accept_one();
    ASSERT_GE(peer, 0);
    std::uint8_t b = 0;
    std::size_t count = 0;
    auto t = Clock::now();
    EXPECT_FALSE(port.read(&b, 1, count));
    EXPECT_TRUE(port.timed_out);
    EXPECT_TRUE(port.connected());  // a quiet bridge is still connected
    EXPECT_GE(seconds_since(t), 2.5);
    EXPECT_LT(seconds_since(t), 10.0);
    ::close(peer);
}

TEST_F(QuietBeeps, RefusedBridgeNeverBlocks) {
    CommPort port;
    auto t = Clock::now();
    ASSERT_TRUE(port.open("127.0.0.1:" + std::to_string(free_port())));  // opened all the same
    EXPECT_FALSE(port.connected());
    std::uint8_t b = 0;
    std::size_t count = 0;
    EXPECT_FALSE(port.read(&b, 1, count));
    EXPECT_FALSE(port.wait_for("MMV"));
    EXPECT_FALSE(port.write(&b, 1));
    EXPECT_LT(seconds_since(t), 10.0);
    // An owner stopping its reader cuts the reconnection pause short.
    std::thread owner([&] {
        std::this_thread::sleep_for(100ms);
        port.cancel();
    });
    t = Clock::now();
    EXPECT_FALSE(port.read(&b, 1, count));
    owner.join();
    EXPECT_LT(seconds_since(t), 0.9);
}

TEST_F(QuietBeeps, BridgeOpeningBeeps) {
    std::vector<std::pair<int, int>> tones;
    lib::set_beep_sink([&](int f, int ms) { tones.emplace_back(f, ms); });
    CommPort port;
    port.open("127.0.0.1:" + std::to_string(free_port()));
    EXPECT_EQ(tones, (std::vector<std::pair<int, int>>{{500, 200}}));
}

}  // namespace
