#pragma once
// In-process stand-ins for the registration software's TCP ends: a loopback listener whose
// connections are served one after another by a handler on its own thread, and what the
// handlers need to read, answer and misbehave.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace station_test {

// Messages a peer received, with a wait for their count.
class Inbox {
public:
    void add(std::string m) {
        {
            std::lock_guard<std::mutex> g(mutex_);
            messages_.push_back(std::move(m));
        }
        changed_.notify_all();
    }
    // Waits (at most a generous guard time, so a broken sender fails instead of hanging).
    bool wait_for_count(std::size_t n, std::chrono::milliseconds guard = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> g(mutex_);
        return changed_.wait_for(g, guard, [&] { return messages_.size() >= n; });
    }
    std::vector<std::string> messages() {
        std::lock_guard<std::mutex> g(mutex_);
        return messages_;
    }
    std::size_t count() {
        std::lock_guard<std::mutex> g(mutex_);
        return messages_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> messages_;
};

class LoopbackListener {
public:
    // The handler serves one accepted connection (the descriptor is closed after it returns);
    // it should give up when `stopping` turns true.
    using Handler = std::function<void(int fd, const std::atomic<bool>& stopping)>;

    explicit LoopbackListener(Handler handler) : handler_(std::move(handler)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0)
            throw std::runtime_error("loopback listener");
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~LoopbackListener() {
        stopping_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }
    int accepted() const { return accepted_; }

private:
    void run() {
        while (!stopping_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            ++accepted_;
            handler_(c, stopping_);
            ::close(c);
        }
    }

    Handler handler_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// Reads what arrives within `wait` (in small slices, watching `stopping`): bytes appended to
// `into`; returns false when the peer closed or on error or stop.
inline bool read_some(int fd, std::string& into, const std::atomic<bool>& stopping,
                      std::chrono::milliseconds wait = std::chrono::milliseconds(20)) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!stopping) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 10);
        if (r > 0) {
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            into.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
        if (r < 0) return false;
        if (std::chrono::steady_clock::now() >= until) return true;
    }
    return false;
}

// Everything until the peer closes.
inline std::string read_until_close(int fd, const std::atomic<bool>& stopping) {
    std::string all;
    while (read_some(fd, all, stopping)) {
    }
    return all;
}

inline bool send_bytes(int fd, const std::string& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

// Closes with a reset instead of an orderly end (a peer that was killed).
inline void reset_connection(int fd) {
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

// A port on which nothing listens (connections are refused).
inline std::uint16_t refused_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A listener that never accepts, its queue filled, so further connection attempts get no
// answer at all (their SYNs are dropped), like a registration computer that hangs.
class NeverAccepting {
public:
    NeverAccepting() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 0) != 0)
            throw std::runtime_error("no listener");
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Connections complete until the queue is full; the first that does not shows it is.
        for (int i = 0; i < 16; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            fillers_.push_back(c);
            if (::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) continue;
            pollfd p{c, POLLOUT, 0};
            if (::poll(&p, 1, 100) == 0) break;
        }
    }
    ~NeverAccepting() {
        for (int c : fillers_) ::close(c);
        ::close(fd_);
    }
    NeverAccepting(const NeverAccepting&) = delete;
    NeverAccepting& operator=(const NeverAccepting&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> fillers_;
};

}  // namespace station_test
