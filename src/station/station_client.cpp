#include "station/station_client.h"

#include <cstring>

#include "lib/cp1251.h"
#include "settings/configuration.h"

namespace station {

std::string station_request() {
    return std::string("\x01\x00\x00\x00\x00", 5);
}

std::string cp1251_lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 'A' && c <= 'Z')
            ch = static_cast<char>(c + 32);
        else if (c >= 0xC0 && c <= 0xDF)
            ch = static_cast<char>(c + 32);
        else if (c == 0xA8)  // Ё
            ch = static_cast<char>(0xB8);
    }
    return out;
}

std::optional<double> parse_station_reply(std::string_view body, std::string_view wanted) {
    const std::string wanted_bytes = lib::utf8_to_cp1251(wanted);
    std::size_t at = 0;
    while (at < body.size()) {
        const std::size_t zero = body.find('\0', at);
        if (zero == std::string_view::npos) break;  // a name without its zero byte
        const std::size_t length = zero - at;
        if (length == 0 || length > max_station_name) break;
        if (body.size() - (zero + 1) < 8) break;  // its value is cut short
        double value = 0;
        std::memcpy(&value, body.data() + zero + 1, 8);  // the platform is little-endian
        if (cp1251_lower(body.substr(at, length)) == wanted_bytes) return value;
        at = zero + 1 + 8;
    }
    return std::nullopt;
}

StationClient::StationClient(const Configuration& config, std::uint16_t port)
    : config_(config), port_(port) {}

void StationClient::set_timeouts(ms per_read, ms exchange, ms retry_pause) {
    per_read_ = per_read;
    exchange_ = exchange;
    retry_pause_ = retry_pause;
}

double StationClient::query(std::string_view name) {
    const std::string host = config_.reg_computer_name;
    if (connection_.is_open() && host != connected_host_) connection_.close();
    // Stale bytes of an earlier exchange would be taken for this reply's start.
    if (connection_.is_open() && connection_.peer_gone()) connection_.close();
    if (!connection_.is_open()) {
        const auto now = std::chrono::steady_clock::now();
        // A server that could not be reached costs the tick one connection wait, not one per
        // tick: the caller asks every 40 ms.
        if (now < next_attempt_) return 0;
        if (!connection_.connect(host, port_, per_read_)) {
            next_attempt_ = std::chrono::steady_clock::now() + retry_pause_;
            return 0;
        }
        connected_host_ = host;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto left = [&] {
        const auto used = std::chrono::duration_cast<ms>(std::chrono::steady_clock::now() - start);
        return used >= exchange_ ? ms(0) : exchange_ - used;
    };
    if (!connection_.send_all(station_request(), per_read_)) {
        connection_.close();
        return 0;
    }
    char head[5] = {};
    TcpConnection::Read end{};
    const std::size_t got_head = connection_.read_exact(head, sizeof head, per_read_, left(), end);
    std::int32_t length = 0;
    if (got_head == sizeof head) {
        std::uint32_t raw = 0;
        for (int b = 0; b < 4; ++b)
            raw |= static_cast<std::uint32_t>(static_cast<unsigned char>(head[1 + b])) << (8 * b);
        length = static_cast<std::int32_t>(raw);
    } else {
        // No head, or a head cut short: its late rest would be misread by the next query, and
        // a server this slow is left alone for a while like one that cannot be reached.
        connection_.close();
        next_attempt_ = std::chrono::steady_clock::now() + retry_pause_;
    }
    if (length > max_station_reply || length < 0) {
        connection_.close();
        return 0;
    }
    std::string body(static_cast<std::size_t>(length), '\0');
    const std::size_t got =
        length > 0 ? connection_.read_exact(body.data(), body.size(), per_read_, left(), end) : 0;
    if (got < body.size()) {
        // The rest may still come and would be taken for the next reply's head.
        connection_.close();
        body.resize(got);
    }
    last_value_ = parse_station_reply(body, name).value_or(0.0);
    return last_value_;
}

std::uint16_t station_port_from_environment() {
    return port_from_environment("TAVRO_STATION_PORT", default_station_port);
}

}  // namespace station
