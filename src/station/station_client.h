#pragma once
// The client of the station's data server: asks the registration computer for one named value
// (the station's own total-gas reading "сумм_газ3").

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "lib/clock.h"
#include "station/result_messages.h"
#include "station/tcp_client.h"

namespace station {

// The request: one byte 1, then a 32-bit little-endian 0.
std::string station_request();

// Largest reply body the client accepts.
inline constexpr std::int32_t max_station_reply = 10000;
// Longest parameter name of a record, without its zero byte.
inline constexpr std::size_t max_station_name = 63;

// The reply body: records of a name (cp1251, at most 63 bytes, ended by a zero byte) and an
// 8-byte little-endian double. Returns the value of the first record whose name, lower-cased,
// equals `wanted` (UTF-8); nothing when no record matches. Parsing stops at an empty name, at
// the end of the bytes, at a name without its zero byte or longer than 63 bytes, or at a value
// cut short: what follows a malformed record cannot be trusted to be aligned.
std::optional<double> parse_station_reply(std::string_view body, std::string_view wanted);

// cp1251 lower case (Latin and Cyrillic letters, Ё).
std::string cp1251_lower(std::string_view text);

// One exchange with the data server over a kept connection, on the caller's thread: every wait
// is bounded (each read 500 ms, the whole exchange about a second). The StationClient below
// runs it on its own worker; tests run it directly.
class StationExchange {
public:
    using ms = std::chrono::milliseconds;

    struct Outcome {
        double value = 0;  // what the query answers
        bool ok = false;   // false: the server failed (unreachable, silent, cut short, refused)
    };

    explicit StationExchange(std::uint16_t port) : port_(port) {}

    // The value found or 0. A reply declaring more than 10000 bytes (or a negative length)
    // gives 0, closes the connection and leaves last_value() as it was.
    Outcome query(const std::string& host, std::string_view name);
    double last_value() const { return last_value_; }
    bool connected() const { return connection_.is_open(); }

    void set_timeouts(ms per_read, ms exchange);
    // Every wait also ends when the cut-off is set (it must outlive the exchange).
    void watch(const CutOff* cut) { connection_.watch(cut); }

private:
    std::uint16_t port_;
    TcpConnection connection_;
    std::string connected_host_;
    double last_value_ = 0;
    ms per_read_{500};
    ms exchange_{1000};
};

// The station value for the cycle controller's tick, which must never wait for the server: the
// tick asks for a refresh and reads the answer of the last exchange; a worker thread does the
// exchanges. A server that fails is asked again only after a pause that starts at a second and
// doubles up to half a minute; an answer ends the pauses.
class StationClient {
public:
    using ms = std::chrono::milliseconds;

    explicit StationClient(std::uint16_t port = default_station_port,
                           const lib::Clock& clock = lib::system_clock());
    // Abandons the exchange in hand and joins the worker.
    ~StationClient();
    StationClient(const StationClient&) = delete;
    StationClient& operator=(const StationClient&) = delete;

    // Main thread: the registration computer ("reg_computer_name"). A new host is asked at
    // once, without the pause of the old one's failures.
    void set_host(const std::string& host);

    // Main thread, never waits: asks for a fresh value of `name` (a request while one is being
    // answered is taken after it) and returns the answer of the last exchange, 0 before any.
    double query(std::string_view name);
    // The value the indicator shows: like the answer, except that a refused reply keeps it.
    double last_value() const;

    // Tests and diagnostics.
    std::uint64_t exchanges() const;
    // Waits until `count` exchanges have ended, at most `timeout`; false when they have not.
    bool wait_exchanges(std::uint64_t count, ms timeout) const;
    bool connected() const;
    // Before the first query.
    void set_timeouts(ms per_read, ms exchange);
    void set_backoff(ms first, ms longest);

private:
    void run();

    const lib::Clock& clock_;
    StationExchange exchange_;  // the worker's, once started
    CutOff stop_cut_;

    // Guards every member below. exchange_ is the worker's once it runs (its timeouts are set
    // before the first query).
    mutable std::mutex mutex_;
    mutable std::condition_variable wake_;  // a request, a new host, the stop
    mutable std::condition_variable done_;  // an exchange has ended
    std::string host_;
    std::string wanted_;
    bool requested_ = false;
    bool stop_ = false;
    double answer_ = 0;
    double last_value_ = 0;
    bool connected_ = false;
    std::uint64_t exchanges_ = 0;
    int failures_ = 0;
    lib::Clock::steady_time next_due_{};
    ms first_pause_{1000};
    ms longest_pause_{30000};
    std::thread worker_;
};

// Port from TAVRO_STATION_PORT when it holds a port number, else 8001.
std::uint16_t station_port_from_environment();

}  // namespace station
