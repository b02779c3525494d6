#pragma once
// The client of the station's data server: asks the registration computer for one named value
// (the station's own total-gas reading "сумм_газ3"). The query blocks its caller, the cycle
// controller's tick, so every wait is bounded and a server that cannot be reached is not asked
// again for a while.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "station/result_messages.h"
#include "station/tcp_client.h"

class Configuration;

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

class StationClient {
public:
    using ms = std::chrono::milliseconds;

    // The host is "reg_computer_name" of the configuration, read at each query.
    explicit StationClient(const Configuration& config, std::uint16_t port = default_station_port);

    // One exchange; the value found or 0. Each wait for the server takes at most 500 ms and the
    // whole exchange at most about a second. A reply declaring more than 10000 bytes (or a
    // negative length) gives 0, closes the connection and leaves last_value() as it was.
    double query(std::string_view name);
    double last_value() const { return last_value_; }

    // Tests: the waits, and the pause before a host that refused a connection is tried again.
    void set_timeouts(ms per_read, ms exchange, ms retry_pause);
    bool connected() const { return connection_.is_open(); }

private:
    const Configuration& config_;
    std::uint16_t port_;
    TcpConnection connection_;
    std::string connected_host_;
    double last_value_ = 0;
    ms per_read_{500};
    ms exchange_{1000};
    ms retry_pause_{1000};
    std::chrono::steady_clock::time_point next_attempt_{};
};

// Port from TAVRO_STATION_PORT when it holds a port number, else 8001.
std::uint16_t station_port_from_environment();

}  // namespace station
