#pragma once
// A client TCP connection to the registration computer in which every step has its own time
// limit, so a dead, slow or silent peer costs at most that long and never hangs a thread.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace station {

// The end of every wait of the connections that watch it, set once by another thread: the
// orderly exit gives the network steps still in hand a short time, then abandons them, and a
// client being destroyed abandons its exchange at once. Waits in progress are woken when it is
// set.
class CutOff {
public:
    using time_point = std::chrono::steady_clock::time_point;

    CutOff();
    ~CutOff();
    CutOff(const CutOff&) = delete;
    CutOff& operator=(const CutOff&) = delete;

    // Any thread: from now on no wait lasts beyond `deadline` (a later call may only bring it
    // nearer).
    void cut_at(time_point deadline);
    void cut_now() { cut_at(std::chrono::steady_clock::now()); }
    bool is_set() const { return set_.load(std::memory_order_acquire); }
    // Meaningful once is_set().
    time_point deadline() const;
    // Readable once set: waits poll it beside their socket.
    int fd() const { return fd_; }

private:
    std::atomic<time_point::rep> deadline_{0};
    std::atomic<bool> set_{false};
    int fd_ = -1;  // an eventfd
};

class TcpConnection {
public:
    using ms = std::chrono::milliseconds;

    // What a wait for incoming bytes ended with.
    enum class Read { data, closed, timeout, error };

    TcpConnection() = default;
    ~TcpConnection();
    TcpConnection(TcpConnection&& other) noexcept;
    TcpConnection& operator=(TcpConnection&& other) noexcept;
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Every later wait also ends at the cut-off's deadline (which must outlive the connection).
    // Name resolution is not a wait it can cut: a numeric host needs none.
    void watch(const CutOff* cut) { cut_ = cut; }

    // Closes any open connection, then connects to host:port within the time limit. The host
    // is a numeric IPv4 address when its first '.' is at position 2, 3 or 4, otherwise a name
    // to resolve. False when it cannot be reached in time.
    bool connect(const std::string& host, std::uint16_t port, ms timeout);
    bool is_open() const { return fd_ >= 0; }
    void close();

    // Writes all bytes within the time limit (all of it, not per chunk). A peer that has gone
    // away makes this return false; it never raises SIGPIPE.
    bool send_all(std::string_view bytes, ms timeout);

    // Waits up to the time limit for bytes and reads what has arrived, at most `size`.
    Read read_some(char* buffer, std::size_t size, std::size_t& got, ms timeout);

    // Whether an open connection has been closed or reset by the peer. Bytes it sent that
    // nobody asked for (a late reply) are read and dropped on the way, so the next reply is
    // read from its start. Never waits.
    bool peer_gone();

    // Reads exactly `size` bytes, each wait limited to `per_read` and the whole to `total`.
    // Returns how many arrived; `end` tells why it stopped when that is fewer.
    std::size_t read_exact(char* buffer, std::size_t size, ms per_read, ms total, Read& end);

private:
    int fd_ = -1;
    const CutOff* cut_ = nullptr;
};

// The port number an environment variable holds (1..65535, nothing else in the text), or the
// fallback.
std::uint16_t port_from_environment(const char* variable, std::uint16_t fallback);

}  // namespace station
