#include "station/tcp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "station/result_messages.h"

namespace station {

namespace {

using clock_type = std::chrono::steady_clock;

int remaining_ms(clock_type::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// Waits for the events until the deadline; false on time-out or error.
bool wait_for(int fd, short events, clock_type::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, remaining_ms(deadline));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

std::vector<sockaddr_storage> resolve(const std::string& host, std::uint16_t port,
                                      std::vector<socklen_t>& lengths) {
    std::vector<sockaddr_storage> out;
    if (host.empty()) return out;
    if (is_numeric_host(host)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) return out;
        sockaddr_storage s{};
        std::memcpy(&s, &a, sizeof a);
        out.push_back(s);
        lengths.push_back(sizeof a);
        return out;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) return out;
    for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
        sockaddr_storage s{};
        std::memcpy(&s, ai->ai_addr, ai->ai_addrlen);
        out.push_back(s);
        lengths.push_back(ai->ai_addrlen);
    }
    ::freeaddrinfo(list);
    return out;
}

}  // namespace

TcpConnection::~TcpConnection() {
    close();
}

TcpConnection::TcpConnection(TcpConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void TcpConnection::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool TcpConnection::connect(const std::string& host, std::uint16_t port, ms timeout) {
    close();
    const auto deadline = clock_type::now() + timeout;
    std::vector<socklen_t> lengths;
    const auto addresses = resolve(host, port, lengths);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const auto* address = reinterpret_cast<const sockaddr*>(&addresses[i]);
        const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) continue;
        bool ok = ::connect(fd, address, lengths[i]) == 0;
        if (!ok && errno == EINPROGRESS && wait_for(fd, POLLOUT, deadline)) {
            int error = 0;
            socklen_t len = sizeof error;
            ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
        }
        if (ok) {
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            fd_ = fd;
            return true;
        }
        ::close(fd);
        if (remaining_ms(deadline) == 0) break;
    }
    return false;
}

bool TcpConnection::send_all(std::string_view bytes, ms timeout) {
    if (fd_ < 0) return false;
    const auto deadline = clock_type::now() + timeout;
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd_, POLLOUT, deadline))
            continue;
        return false;
    }
    return true;
}

TcpConnection::Read TcpConnection::read_some(char* buffer, std::size_t size, std::size_t& got,
                                             ms timeout) {
    got = 0;
    if (fd_ < 0) return Read::error;
    const auto deadline = clock_type::now() + timeout;
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, size, MSG_DONTWAIT);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return Read::data;
        }
        if (n == 0) return Read::closed;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return Read::error;
        if (remaining_ms(deadline) == 0) return Read::timeout;
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, remaining_ms(deadline));
        if (r == 0) return Read::timeout;
        if (r < 0 && errno != EINTR) return Read::error;
    }
}

bool TcpConnection::peer_gone() {
    if (fd_ < 0) return true;
    char scrap[512];
    // A peer that keeps pouring bytes at us is not one to keep talking to.
    for (int rounds = 0; rounds < 128; ++rounds) {
        const ssize_t n = ::recv(fd_, scrap, sizeof scrap, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n == 0) return true;
        if (errno == EINTR) continue;
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }
    return true;
}

std::size_t TcpConnection::read_exact(char* buffer, std::size_t size, ms per_read, ms total,
                                      Read& end) {
    const auto deadline = clock_type::now() + total;
    std::size_t have = 0;
    end = Read::data;
    while (have < size) {
        const ms left(remaining_ms(deadline));
        if (left.count() == 0) {
            end = Read::timeout;
            break;
        }
        std::size_t got = 0;
        end = read_some(buffer + have, size - have, got, std::min(per_read, left));
        if (end != Read::data) break;
        have += got;
    }
    return have;
}

std::uint16_t port_from_environment(const char* variable, std::uint16_t fallback) {
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0') return fallback;
    unsigned value = 0;
    const char* end = text + std::strlen(text);
    const auto [p, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || p != end || value == 0 || value > 65535) return fallback;
    return static_cast<std::uint16_t>(value);
}

}  // namespace station
