// WITS level 0: frames checked byte for byte, then read over TCP by an independent receiver
// (tests/support/read_wits0.py, written as rig data systems read: bytes before "&&" skipped,
// a frame with a second "&&" dropped), and on a pseudo-terminal as the serial road.
#include "station/wits0.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

CalculatedGaz gas(const std::string& name, const std::string& short_name, double percent,
                  bool derived = false) {
    CalculatedGaz g;
    g.name = name;
    g.short_name = short_name;
    g.concentration = percent;
    g.derived = derived;
    return g;
}

// Eight gases, one the rig has no item for, then the total and a relative record.
std::vector<CalculatedGaz> eight_gases() {
    return {gas("метан", "C1", 1.25),         gas("этан", "C2", 0.3),
            gas("пропан", "C3", 0.12345),     gas("изобутан", "C4i", 0.02),
            gas("бутан", "C4", 0.015),        gas("изопентан", "C5i", 0.00004),
            gas("пентан", "C5", 0.0),         gas("гептан", "C7", 0.5),
            gas("сумм_газ", "GS", 2.2, true), gas("метан_отн", "C1r", 56.8, true)};
}

std::time_t local_time(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

TEST(Wits0Frames, Record12OfEightGasesByteForByte) {
    const auto table = station::parse_wits0_items(station::wits0_default_items);
    const auto items =
        station::wits0_record12(eight_gases(), 2512.5f, local_time(2026, 12, 13, 7, 5, 9), table);
    EXPECT_EQ(station::wits0_frame(items),
              "&&\r\n"
              "121212500\r\n"
              "12133000\r\n"
              "12141235\r\n"  // 1234.5 ppm rounds to the whole ppm
              "1215200\r\n"
              "1216150\r\n"
              "12170\r\n"  // 0.4 ppm
              "12180\r\n"
              "12082512.50\r\n"
              "1210261213\r\n"
              "1211070509\r\n"
              "!!\r\n");
    // No depth known: no depth item.
    const auto no_depth = station::wits0_record12({gas("метан", "C1", 1)}, 0.0f, 0, table);
    ASSERT_EQ(no_depth.size(), 3u);
    EXPECT_EQ(no_depth[0].code, 1212);
    EXPECT_EQ(no_depth[1].code, 1210);
    EXPECT_EQ(station::wits0_keep_alive(), "&&\r\n0111-9999\r\n!!\r\n");
}

TEST(Wits0Frames, ItemTableFromSettings) {
    // Short names and names, any case; entries that are no "name=four digits" are skipped.
    const auto table = station::parse_wits0_items(" c1 = 1212 ; этан=1213;bad;пропан=12;x=12a4");
    ASSERT_EQ(table.size(), 2u);
    const auto items = station::wits0_record12(
        {gas("метан", "C1", 0.5), gas("этан", "C2", 0.1), gas("пропан", "C3", 0.1)}, 0, 0, table);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].code, 1212);
    EXPECT_EQ(items[0].value, "5000");
    EXPECT_EQ(items[1].code, 1213);
}

// The independent receiver, started as a process; its lines once it ends.
class Receiver {
public:
    Receiver(std::uint16_t port, int frames, double seconds) {
        const std::string cmd = "/usr/bin/python3 '" + std::string(TAVRO_TEST_DATA_DIR) +
                                "/../support/read_wits0.py' 127.0.0.1 " + std::to_string(port) +
                                " " + std::to_string(frames) + " " + std::to_string(seconds);
        pipe_ = ::popen(cmd.c_str(), "r");
        char line[4096];
        ready_ = pipe_ != nullptr && std::fgets(line, sizeof line, pipe_) != nullptr &&
                 std::string(line) == "ready\n";
    }
    ~Receiver() {
        if (pipe_) ::pclose(pipe_);
    }
    bool ready() const { return ready_; }
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        char line[65536];
        while (pipe_ && std::fgets(line, sizeof line, pipe_)) {
            std::string s = line;
            if (!s.empty() && s.back() == '\n') s.pop_back();
            out.push_back(s);
        }
        return out;
    }

private:
    FILE* pipe_ = nullptr;
    bool ready_ = false;
};

station::Wits0Settings loopback_server() {
    station::Wits0Settings s;
    s.tcp = true;
    s.tcp_port = 0;  // any free port
    s.tcp_address = "127.0.0.1";
    return s;
}

template <class Done>
bool wait_for(Done done, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(Wits0Output, TwoRigClientsReadEveryAnalysisAndTheTotalGas) {
    station::Wits0Output out;
    out.configure(loopback_server());
    ASSERT_TRUE(wait_for([&] { return out.tcp_port() != 0; }));
    Receiver a(out.tcp_port(), 3, 10), b(out.tcp_port(), 3, 10);
    ASSERT_TRUE(a.ready() && b.ready()) << "/usr/bin/python3 is needed for the receiver";
    ASSERT_TRUE(wait_for([&] { return out.clients() == 2; }));

    const std::time_t t = local_time(2026, 12, 13, 23, 59, 58);
    out.send_analysis(eight_gases(), 0.0f, t);
    for (int i = 0; i < 50; ++i) out.send_total_gas(0.5 + i * 0.01);  // one frame per period
    out.send_analysis({gas("метан", "C1", 0.0001)}, 100.0f, t + 120);

    // The analyses in their order; the total gas (whose latest value goes out once per
    // period) somewhere among them.
    for (Receiver* r : {&a, &b}) {
        auto lines = r->lines();
        ASSERT_EQ(lines.size(), 3u);
        const auto gas_line = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("frame 0140=0.", 0) == 0;
        });
        ASSERT_NE(gas_line, lines.end());
        lines.erase(gas_line);
        EXPECT_EQ(lines[0],
                  "frame 1212=12500 1213=3000 1214=1235 1215=200 1216=150 1217=0 1218=0 "
                  "1210=261213 1211=235958");
        EXPECT_EQ(lines[1], "frame 1212=1 1208=100.00 1210=261214 1211=000158");
    }
}

TEST(Wits0Output, AClientThatNeverReadsCostsABoundedQueueAndNoOneElse) {
    station::Wits0Settings settings = loopback_server();
    settings.queue_frames = 8;
    std::mutex m;
    std::vector<std::string> reports;
    station::Wits0Output out([&](std::string text) {
        std::lock_guard hold(m);
        reports.push_back(std::move(text));
    });
    out.configure(settings);
    ASSERT_TRUE(wait_for([&] { return out.tcp_port() != 0; }));

    // A peer that connects and never reads, with the smallest receive buffer.
    const int stuck = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 1024;
    ::setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(out.tcp_port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(stuck, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_TRUE(wait_for([&] { return out.clients() == 1; }));

    // Analyses at once, each frame made large, until the peer's buffers are full: never a wait,
    // never growth past the bound. The kernel grows the send buffer of a connection whose peer
    // does not read up to its limit (a few MB on loopback), so how many frames that takes
    // depends on timing: up to twice that limit are sent.
    std::vector<CalculatedGaz> many;
    for (int g = 0; g < 12; ++g) many.push_back(gas("метан", "C1", g));
    // No frame of these analyses is shorter than this one.
    const std::size_t frame =
        station::wits0_frame(std::vector<station::Wits0Item>(many.size(), {1212, "0"})).size();
    int wmem_max = 4 << 20;
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/tcp_wmem", "r")) {
        int low = 0, initial = 0, high = 0;
        if (std::fscanf(f, "%d %d %d", &low, &initial, &high) == 3) wmem_max = high;
        std::fclose(f);
    }
    const std::size_t limit = 2 * static_cast<std::size_t>(wmem_max) / frame + 3000;
    for (std::size_t i = 0; i < limit && out.dropped_frames() == 0; ++i)
        out.send_analysis(many, 1.0f, 0);
    ASSERT_TRUE(wait_for([&] { return out.dropped_frames() > 0; }));

    // A client that reads gets what is sent from now on.
    Receiver reader(out.tcp_port(), 1, 10);
    ASSERT_TRUE(reader.ready());
    ASSERT_TRUE(wait_for([&] { return out.clients() == 2; }));
    out.send_analysis({gas("этан", "C2", 0.2)}, 0.0f, 0);
    const auto lines = reader.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("frame 1213=2000 ", 0), 0u) << lines[0];
    ::close(stuck);
    std::lock_guard hold(m);
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports[0].find("не принимает данные"), std::string::npos) << reports[0];
}

TEST(Wits0Output, KeepAliveAfterAQuietSpell) {
    station::Wits0Settings settings = loopback_server();
    settings.keep_alive = 300ms;
    station::Wits0Output out;
    out.configure(settings);
    ASSERT_TRUE(wait_for([&] { return out.tcp_port() != 0; }));
    Receiver r(out.tcp_port(), 2, 10);
    ASSERT_TRUE(r.ready());
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "frame 0111=-9999");
}

std::string read_for(int fd, std::chrono::milliseconds how_long) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + how_long;
    char buf[4096];
    while (std::chrono::steady_clock::now() < end) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            got.append(buf, static_cast<std::size_t>(n));
        else
            std::this_thread::sleep_for(10ms);
    }
    return got;
}

TEST(Wits0Output, SerialRoadWholeFramesAndAPortThatComesAndGoes) {
    std::mutex m;
    std::vector<std::string> reports;
    const auto said = [&](const std::string& what) {
        std::lock_guard hold(m);
        for (const auto& r : reports)
            if (r.find(what) != std::string::npos) return true;
        return false;
    };
    station::Wits0Output out([&](std::string text) {
        std::lock_guard hold(m);
        reports.push_back(std::move(text));
    });

    // A port that is not there: said once, the analyses go on.
    station::Wits0Settings settings;
    settings.serial = true;
    settings.serial_port = "/dev/tavro-no-such-port";
    out.configure(settings);
    out.send_analysis(eight_gases(), 0, 0);
    ASSERT_TRUE(wait_for([&] { return said("не удалось открыть порт /dev/tavro-no-such-port"); }));

    int master = -1, slave = -1;
    char name[256];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    settings.serial_port = name;
    out.configure(settings);
    // Sent at once: the frame waits in the road's queue until the worker has the port open.
    out.send_analysis({gas("метан", "C1", 0.01)}, 0, local_time(2026, 1, 2, 3, 4, 5));
    const std::string got = read_for(master, 1500ms);
    EXPECT_EQ(got, "&&\r\n1212100\r\n1210260102\r\n1211030405\r\n!!\r\n");

    // The far end goes: the road says so and keeps trying; nothing waits for it.
    ::close(master);
    for (int i = 0; i < 20; ++i) out.send_analysis(eight_gases(), 0, 0);
    EXPECT_TRUE(wait_for([&] { return said("потерян"); }));
    out.stop();
}

}  // namespace
