/*
 * Reads one named value from a station over TCP and keeps the network wait off the callers'
 * threads. StationExchange does one request and reply on a kept connection and searches the
 * reply's name/value records for the wanted name. StationClient runs those exchanges on a worker
 * it starts on its first query. query() only records the wanted name and returns the answer of the
 * previous exchange. The worker takes the latest request and runs the exchange with the mutex
 * released, then publishes the value, the connection state and an exchange count under mutex_.
 * After a failure, it waits longer and longer before the next try.
 */
#include "station/station_client.h"

#include <algorithm>
#include <cstring>

#include "lib/backoff.h"
#include "lib/cp1251.h"

namespace station {

std::string station_request() {
    return std::string("\x01\x00\x00\x00\x00", 5);
}

// Lowers ASCII and the cp1251 capital range (0xC0–0xDF, 32 below the small letters), plus the
// separate Ё byte.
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

// The body is a run of records: a name, a zero byte, then an 8-byte double. The scan stops at the
// first bad record and returns the first name that matches. The body side is lowered but `wanted`
// is only converted, so a name passed with capitals never matches.
std::optional<double> parse_station_reply(std::string_view body, std::string_view wanted) {
    const std::string wanted_bytes = lib::utf8_to_cp1251(wanted);
    std::size_t at = 0;
    while (at < body.size()) {
        const std::size_t zero = body.find('\0', at);
        if (zero == std::string_view::npos) break;  // a name without its zero byte
        const std::size_t length = zero - at;
        if (length == 0 || length > max_station_name) break;
        // Written as a subtraction from size so the check cannot overflow; zero is below size, so
        // it cannot underflow either.
        if (body.size() - (zero + 1) < 8) break;  // its value is cut short
        double value = 0;
        std::memcpy(&value, body.data() + zero + 1, 8);  // the platform is little-endian
        if (cp1251_lower(body.substr(at, length)) == wanted_bytes) return value;
        at = zero + 1 + 8;
    }
    return std::nullopt;
}

void StationExchange::set_timeouts(ms per_read, ms exchange) {
    per_read_ = per_read;
    exchange_ = exchange;
}

StationExchange::Outcome StationExchange::query(const std::string& host, std::string_view name) {
    // A query to a different host drops the old connection and reconnects on the port given at
    // construction.
    if (connection_.is_open() && host != connected_host_) connection_.close();
    // Stale bytes of an earlier exchange would be taken for this reply's start.
    if (connection_.is_open() && connection_.peer_gone()) connection_.close();
    if (!connection_.is_open()) {
        // A failed connect returns before last_value_ is touched, so it keeps the previous value.
        if (!connection_.connect(host, port_, per_read_)) return {0, false};
        connected_host_ = host;
    }
    const auto start = std::chrono::steady_clock::now();
    // left() is what remains of the whole-exchange budget, and it is 0 once that is spent; each
    // read is also bounded by per_read_.
    const auto left = [&] {
        const auto used = std::chrono::duration_cast<ms>(std::chrono::steady_clock::now() - start);
        return used >= exchange_ ? ms(0) : exchange_ - used;
    };
    if (!connection_.send_all(station_request(), per_read_)) {
        connection_.close();
        return {0, false};
    }
    bool ok = true;
    char head[5] = {};
    TcpConnection::Read end{};
    const std::size_t got_head = connection_.read_exact(head, sizeof head, per_read_, left(), end);
    std::int32_t length = 0;
    if (got_head == sizeof head) {
        std::uint32_t raw = 0;
        for (int b = 0; b < 4; ++b)
            raw |= static_cast<std::uint32_t>(static_cast<unsigned char>(head[1 + b])) << (8 * b);
        // A raw value of 2^31 or more turns negative here and is rejected just below.
        length = static_cast<std::int32_t>(raw);
    } else {
        // No head, or a head cut short: its late rest would be misread by the next query.
        connection_.close();
        ok = false;
    }
    // After a short head, length is still 0. The body read is then skipped, the empty body parses
    // to 0, and the call returns {0, false}.
    if (length > max_station_reply || length < 0) {
        connection_.close();
        return {0, false};
    }
    std::string body(static_cast<std::size_t>(length), '\0');
    const std::size_t got =
        length > 0 ? connection_.read_exact(body.data(), body.size(), per_read_, left(), end) : 0;
    if (got < body.size()) {
        // The rest may still come and would be taken for the next reply's head.
        connection_.close();
        body.resize(got);
        ok = false;
    }
    // This runs even on a partial reply, using whatever records arrived whole; a name not found
    // gives 0.
    last_value_ = parse_station_reply(body, name).value_or(0.0);
    return {last_value_, ok};
}

StationClient::StationClient(std::uint16_t port, const lib::Clock& clock)
    : clock_(clock), exchange_(port) {
    // The destructor's cut ends a connect or read this exchange is waiting on.
    exchange_.watch(&stop_cut_);
}

StationClient::~StationClient() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // stop_ is set under the mutex before the wake, so the worker cannot test it and then miss
        // the notification.
        stop_ = true;
    }
    stop_cut_.cut_now();
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void StationClient::set_host(const std::string& host) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Setting the same host again changes nothing; a new host clears the failures and the
        // pause, so the next request runs at once.
        if (host == host_) return;
        host_ = host;
        failures_ = 0;
        next_due_ = {};
    }
    wake_.notify_all();
}

double StationClient::query(std::string_view name) {
    double answer = 0;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // requested_ is a flag, not a queue: several queries before the worker runs lead to one
        // exchange, for the last name.
        wanted_ = std::string(name);
        requested_ = true;
        answer = answer_;
        // Started under the mutex on the first query, so only one worker is ever created.
        if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
    return answer;
}

double StationClient::last_value() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return last_value_;
}

std::uint64_t StationClient::exchanges() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return exchanges_;
}

bool StationClient::wait_exchanges(std::uint64_t count, ms timeout) const {
    std::unique_lock<std::mutex> hold(mutex_);
    return done_.wait_for(hold, timeout, [&] { return exchanges_ >= count; });
}

bool StationClient::connected() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return connected_;
}

void StationClient::set_timeouts(ms per_read, ms exchange) {
    std::lock_guard<std::mutex> hold(mutex_);
    exchange_.set_timeouts(per_read, exchange);
}

void StationClient::set_backoff(ms first, ms longest) {
    std::lock_guard<std::mutex> hold(mutex_);
    first_pause_ = first;
    longest_pause_ = longest;
}

void StationClient::run() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        if (stop_) return;
        if (!requested_) {
            wake_.wait(hold);
            continue;
        }
        const auto now = clock_.steady();
        // A default next_due_ lies in the past, so no pause applies.
        if (now < next_due_) {
            // A request, a new host or the stop looks again before the pause is over.
            wake_.wait_for(hold, next_due_ - now);
            continue;
        }
        // Clearing the flag before unlocking means a query that arrives during the exchange sets
        // it again and gets an exchange of its own.
        requested_ = false;
        const std::string host = host_;
        const std::string name = wanted_;
        // Unlocked so that query(), set_host() and the getters never wait on the network.
        hold.unlock();
        const StationExchange::Outcome outcome = exchange_.query(host, name);
        hold.lock();
        answer_ = outcome.value;
        last_value_ = exchange_.last_value();
        connected_ = exchange_.connected();
        ++exchanges_;
        // If the host changed during the exchange, the failure is not counted against the new
        // host.
        if (outcome.ok || host != host_) {
            failures_ = 0;
            next_due_ = {};
        } else {
            // 1 s, 2 s, 4 s ... up to the longest pause: a dead or hostile server costs a few
            // connection attempts a minute, not one per tick.
            ++failures_;
            next_due_ = clock_.steady() + lib::backoff_pause(failures_, first_pause_, longest_pause_);
        }
        done_.notify_all();
    }
}

std::uint16_t station_port_from_environment() {
    return port_from_environment("TAVRO_STATION_PORT", default_station_port);
}

}  // namespace station
