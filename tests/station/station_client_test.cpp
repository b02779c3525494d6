#include "station/station_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <random>

#include "lib/clock.h"
#include "lib/cp1251.h"
#include "loopback_peer.h"

using namespace station;
using namespace station_test;

namespace {

std::string le32(std::uint32_t v) {
    std::string out;
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
    return out;
}

// A record: the name's bytes as given, a zero byte, the double (little-endian).
std::string rec(const std::string& name_bytes, double value) {
    std::string out = name_bytes;
    out.push_back('\0');
    char raw[8];
    std::memcpy(raw, &value, 8);
    out.append(raw, 8);
    return out;
}
std::string rec_utf8(const std::string& name, double value) {
    return rec(lib::utf8_to_cp1251(name), value);
}

std::string reply(std::uint32_t declared, const std::string& body) {
    return std::string(1, '\x7E') + le32(declared) + body;
}

}  // namespace

TEST(StationRequest, FiveBytes) {
    EXPECT_EQ(station_request(), std::string("\x01\x00\x00\x00\x00", 5));
}

TEST(StationReply, ParseTable) {
    const std::string summ = rec_utf8("сумм_газ3", 2.5);
    struct Case {
        const char* what;
        std::string body;
        std::optional<double> value;
    } cases[] = {
        {"second record", rec_utf8("метан", 1) + summ, 2.5},
        {"upper-case name", rec_utf8("СУММ_ГАЗ3", 4), 4.0},
        {"first match wins", summ + rec_utf8("сумм_газ3", 9), 2.5},
        {"absent", rec_utf8("метан", 1), std::nullopt},
        {"empty", "", std::nullopt},
        {"empty name stops", rec("", 0) + summ, std::nullopt},
        {"zero padding after", summ + std::string(100, '\0'), 2.5},
        {"name without zero byte", lib::utf8_to_cp1251("сумм_газ3"), std::nullopt},
        {"value cut short", summ.substr(0, summ.size() - 1), std::nullopt},
        {"63-byte name", rec(std::string(63, 'a'), 1) + summ, 2.5},
        {"64-byte name", rec(std::string(64, 'a'), 1) + summ, std::nullopt},
        {"long name without zero", std::string(5000, 'b'), std::nullopt},
        {"prefix of a longer name", rec_utf8("сумм_газ3x", 1), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_station_reply(c.body, "сумм_газ3"), c.value) << c.what;
}

TEST(StationReply, ArbitraryBytesStayInsideTheBody) {
    // Cut and spliced pieces of real records: every parse ends inside its own bytes (the
    // sanitizer builds check the reads), and a found value is one that was sent.
    std::mt19937 random(6);
    const std::string pieces[] = {rec_utf8("сумм_газ3", 2.5), rec_utf8("метан", 1),
                                  rec(std::string(63, 'x'), 3), std::string(70, 'y'),
                                  std::string(1, '\0')};
    for (int round = 0; round < 3000; ++round) {
        std::string body;
        const int n = static_cast<int>(random() % 6);
        for (int i = 0; i < n; ++i) {
            const std::string& p = pieces[random() % std::size(pieces)];
            body += p.substr(random() % (p.size() + 1));
        }
        body.resize(random() % (body.size() + 1));
        // A copy of exactly its size, so a read past the end is a read past the allocation.
        const std::unique_ptr<char[]> exact(new char[body.size()]);
        std::memcpy(exact.get(), body.data(), body.size());
        const auto v = parse_station_reply(std::string_view(exact.get(), body.size()), "сумм_газ3");
        if (v) {
            EXPECT_EQ(*v, 2.5) << round;
        }
    }
}

TEST(StationReply, Cp1251LowerCase) {
    EXPECT_EQ(cp1251_lower(lib::utf8_to_cp1251("СУММ_ГАЗ3 ЁЖ AbZ")),
              lib::utf8_to_cp1251("сумм_газ3 ёж abz"));
}

// The client against a scripted server: the first request gets a good reply (7.5), the second
// the hostile one, after which the server does what `then` says.
class StationClientTest : public ::testing::Test {
protected:
    enum class Then { serve, silence, close };

    LoopbackListener::Handler server(std::string hostile, Then then) {
        return [this, hostile, then](int fd, const std::atomic<bool>& stopping) {
            const std::string good = reply(18, rec_utf8("сумм_газ3", 7.5));
            for (int request = 0;; ++request) {
                std::string in;
                while (in.size() < 5)
                    if (!read_some(fd, in, stopping)) return;
                {
                    std::lock_guard<std::mutex> g(requests_mutex_);
                    requests_ += in.substr(0, 5);
                }
                in.erase(0, 5);
                if (request == 0) {
                    send_bytes(fd, good);
                    continue;
                }
                send_bytes(fd, hostile);
                if (then == Then::close) return;
                if (then == Then::silence) {
                    while (read_some(fd, in, stopping)) {
                    }
                    return;
                }
            }
        };
    }

    static StationExchange make_exchange(std::uint16_t port) {
        StationExchange exchange(port);
        exchange.set_timeouts(std::chrono::milliseconds(100), std::chrono::milliseconds(300));
        return exchange;
    }

    std::string requests() {
        std::lock_guard<std::mutex> g(requests_mutex_);
        return requests_;
    }

    std::mutex requests_mutex_;  // the server's thread writes, the test reads
    std::string requests_;
};

TEST_F(StationClientTest, HostileReplies) {
    const std::string summ = rec_utf8("сумм_газ3", 2.5);
    std::string ten_thousand = rec_utf8("сумм_газ3", 3.25);
    ten_thousand.resize(10000, '\0');
    struct Case {
        const char* what;
        std::string reply;
        Then then;
        double value;     // what the query returns
        double last;      // last_value() after it
        bool stays_open;  // the connection is kept for the next query
    } cases[] = {
        {"declared 0", reply(0, ""), Then::serve, 0, 0, true},
        {"declared 10000", reply(10000, ten_thousand), Then::serve, 3.25, 3.25, true},
        {"declared 10001", reply(10001, std::string(10001, 'a')), Then::serve, 0, 7.5, false},
        {"declared 2^32-1", reply(0xFFFFFFFFu, summ), Then::serve, 0, 7.5, false},
        {"shorter, then silence", reply(100, summ), Then::silence, 2.5, 2.5, false},
        {"shorter, then close", reply(100, summ), Then::close, 2.5, 2.5, false},
        {"head cut short, then close", std::string("\x7E\x10", 2), Then::close, 0, 0, false},
        {"name without zero byte", reply(9, lib::utf8_to_cp1251("сумм_газ3")), Then::serve, 0, 0,
         true},
        {"name longer than 63 bytes", reply(82, rec(std::string(64, 'n'), 1) + summ), Then::serve,
         0, 0, true},
        {"silent", "", Then::silence, 0, 0, false},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard<std::mutex> g(requests_mutex_);
            requests_.clear();
        }
        LoopbackListener listener(server(c.reply, c.then));
        StationExchange exchange = make_exchange(listener.port());
        const auto ask = [&] { return exchange.query("127.0.0.1", "сумм_газ3"); };
        ASSERT_EQ(ask().value, 7.5) << c.what;
        EXPECT_EQ(ask().value, c.value) << c.what;
        EXPECT_EQ(exchange.last_value(), c.last) << c.what;
        EXPECT_EQ(exchange.connected(), c.stays_open) << c.what;
        EXPECT_EQ(requests().substr(0, 10), std::string("\x01\0\0\0\0\x01\0\0\0\0", 10)) << c.what;
        // A kept connection is still in step: the next query is answered the same way.
        if (c.stays_open) {
            EXPECT_EQ(ask().value, c.value) << c.what;
        }
    }
}

TEST_F(StationClientTest, HostChangeReconnects) {
    LoopbackListener listener(server(reply(18, rec_utf8("сумм_газ3", 1.5)), Then::serve));
    StationExchange exchange = make_exchange(listener.port());
    EXPECT_EQ(exchange.query("127.0.0.1", "сумм_газ3").value, 7.5);
    // A new connection: its first reply again.
    EXPECT_EQ(exchange.query("localhost", "сумм_газ3").value, 7.5);
    EXPECT_EQ(listener.accepted(), 2);
}

// The tick asks and reads; the worker answers later.
TEST_F(StationClientTest, TheTickReadsTheLastAnswer) {
    LoopbackListener listener(server(reply(18, rec_utf8("сумм_газ3", 1.5)), Then::serve));
    StationClient client(listener.port());
    client.set_host("127.0.0.1");
    EXPECT_EQ(client.query("сумм_газ3"), 0);  // nothing answered yet
    ASSERT_TRUE(client.wait_exchanges(1, std::chrono::seconds(5)));
    EXPECT_EQ(client.query("сумм_газ3"), 7.5);
    ASSERT_TRUE(client.wait_exchanges(2, std::chrono::seconds(5)));
    EXPECT_EQ(client.query("сумм_газ3"), 1.5);
    EXPECT_EQ(client.last_value(), 1.5);
    EXPECT_TRUE(client.connected());
}

// A server that takes the request and never answers: the tick's query returns before the
// exchange has ended, and the client's end does not wait out the server's time-outs.
TEST_F(StationClientTest, SilentServerHoldsNeitherTheTickNorTheExit) {
    LoopbackListener listener(server("", Then::silence));
    {
        StationClient client(listener.port());
        client.set_timeouts(std::chrono::minutes(10), std::chrono::minutes(10));
        client.set_host("127.0.0.1");
        EXPECT_EQ(client.query("сумм_газ3"), 0);
        ASSERT_TRUE(client.wait_exchanges(1, std::chrono::seconds(5)));  // the good first reply
        EXPECT_EQ(client.query("сумм_газ3"), 7.5);
        EXPECT_FALSE(client.wait_exchanges(2, std::chrono::milliseconds(50)));
    }
    EXPECT_EQ(listener.accepted(), 1);
}

// A server that fails is asked again after 1 s, then 2 s, 4 s ... up to 30 s; a new host, or
// an answer, ends the pauses.
TEST_F(StationClientTest, FailingServerIsAskedAgainAfterGrowingPauses) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    lib::ManualClock clock;
    StationClient client(refused_port(), clock);
    client.set_timeouts(milliseconds(100), milliseconds(300));
    client.set_host("127.0.0.1");
    std::uint64_t expected = 0;
    // Asks every `step` of the manual clock for `span`; returns the exchanges that ended.
    const auto ask_during = [&](milliseconds span, milliseconds step = milliseconds(40)) {
        for (milliseconds t{0}; t < span; t += step) {
            client.query("сумм_газ3");
            // A refused connection ends at once: a due request is answered within the wait.
            client.wait_exchanges(expected + 1, milliseconds(5));
            clock.advance(step);
            expected = client.exchanges();
        }
        return client.exchanges();
    };
    client.query("сумм_газ3");
    ASSERT_TRUE(client.wait_exchanges(1, seconds(5)));
    expected = 1;
    EXPECT_EQ(client.query("сумм_газ3"), 0);
    EXPECT_EQ(ask_during(milliseconds(920)), 1u);   // within the first second: not asked
    EXPECT_EQ(ask_during(milliseconds(200)), 2u);   // after it: asked once more
    EXPECT_EQ(ask_during(milliseconds(1800)), 2u);  // then the pause is 2 s
    EXPECT_EQ(ask_during(milliseconds(400)), 3u);
    ask_during(seconds(300), seconds(1));
    // Up to the tick of the next exchange, then 30 s: the longest pause.
    const std::uint64_t before = client.exchanges() + 1;
    while (client.exchanges() < before) ask_during(seconds(1), seconds(1));
    EXPECT_EQ(ask_during(seconds(28), seconds(1)), before);
    EXPECT_EQ(ask_during(seconds(2), seconds(1)), before + 1);

    client.set_host("localhost");  // a new host is asked at once
    client.query("сумм_газ3");
    EXPECT_TRUE(client.wait_exchanges(before + 2, seconds(5)));
    EXPECT_EQ(client.last_value(), 0);
}
