/*
 * Implements the time-limited TCP client steps and the cut-off that ends them early. Every step
 * that could block is a nonblocking socket call; on EINPROGRESS or EAGAIN it calls wait_for, which
 * polls the socket beside the cut-off's eventfd until the nearer of the step's deadline and the
 * cut-off's deadline. connect tries each resolved address in turn within one deadline. send_all,
 * read_some and read_exact then work on the open descriptor, and peer_gone drains stray bytes
 * between exchanges.
 */
#include "station/tcp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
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

// duration_cast truncates, so 1.7 ms left gives 1 and 0.4 ms gives 0; a passed deadline gives 0
// rather than a negative count, which poll would take as "wait forever".
int remaining_ms(clock_type::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

clock_type::time_point cut_deadline(clock_type::time_point deadline, const CutOff* cut) {
    // An absent or unset cut-off leaves the step's deadline unchanged.
    return cut != nullptr && cut->is_set() ? std::min(deadline, cut->deadline()) : deadline;
}

// Waits for the events until the deadline (or the cut-off's, when nearer); false on time-out,
// cut-off or error.
bool wait_for(int fd, short events, clock_type::time_point deadline, const CutOff* cut) {
    for (;;) {
        // Once set, the cut-off's descriptor stays readable: it is watched only until then, and
        // its deadline takes over.
        const bool watching = cut != nullptr && !cut->is_set();
        const auto until = cut_deadline(deadline, cut);
        // Without a cut-off to watch, only the first slot is passed to poll.
        pollfd p[2] = {{fd, events, 0}, {watching ? cut->fd() : -1, POLLIN, 0}};
        // When the eventfd wakes the poll, the loop runs again with watching false and `until` now
        // at the cut-off deadline, so cut_now() ends the wait at once.
        const int r = ::poll(p, watching ? 2 : 1, remaining_ms(until));
        if (r > 0) {
            // Any event on the socket counts, POLLERR and POLLHUP included: the caller's next
            // socket call reports the error itself.
            if (p[0].revents != 0) return true;
            continue;  // cut off: wait again, to its deadline
        }
        if (r == 0) return false;
        // A signal restarts the poll with the time recomputed from the same deadline.
        if (errno != EINTR) return false;
    }
}

std::vector<sockaddr_storage> resolve(const std::string& host, std::uint16_t port,
                                      std::vector<socklen_t>& lengths) {
    std::vector<sockaddr_storage> out;
    // An empty host yields no address, so connect fails without trying anything.
    if (host.empty()) return out;
    if (is_numeric_host(host)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        // A host taken as numeric is parsed only as IPv4; if that fails, no name lookup is tried.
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
    // getaddrinfo blocks and does not see the cut-off. AF_UNSPEC lets it return IPv4 and IPv6
    // addresses, tried in the order given.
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

// If eventfd fails, fd_ is -1, which poll ignores: waits in progress are then not woken, and the
// cut-off counts only when a wait starts.
CutOff::CutOff() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CutOff::~CutOff() {
    if (fd_ >= 0) ::close(fd_);
}

void CutOff::cut_at(time_point deadline) {
    const auto wanted = deadline.time_since_epoch().count();
    auto current = deadline_.load();
    // Stores `wanted` only when nothing is set yet or it is nearer. A failed exchange reloads
    // `current` and checks again. Set at 10, a call with 20 keeps 10 and a call with 5 makes it 5.
    while ((!set_.load() || wanted < current) &&
           !deadline_.compare_exchange_weak(current, wanted)) {
    }
    // Stored after the deadline, with release, so a thread that sees is_set() also reads the
    // deadline.
    set_.store(true, std::memory_order_release);
    const std::uint64_t one = 1;
    if (fd_ >= 0) {
        // Only its readability counts: a full counter is as good as a written one.
        const ssize_t written = ::write(fd_, &one, sizeof one);
        static_cast<void>(written);
    }
}

CutOff::time_point CutOff::deadline() const {
    // The deadline is kept as a steady_clock tick count, because an atomic holds the count.
    return time_point(time_point::duration(deadline_.load()));
}

TcpConnection::~TcpConnection() {
    close();
}

TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), cut_(other.cut_) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
    if (this != &other) {
        // Drops this connection's own socket before taking the other's.
        close();
        fd_ = std::exchange(other.fd_, -1);
        cut_ = other.cut_;
    }
    return *this;
}

void TcpConnection::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool TcpConnection::connect(const std::string& host, std::uint16_t port, ms timeout) {
    // Any earlier socket is gone even when this attempt fails.
    close();
    const auto deadline = clock_type::now() + timeout;
    // A deadline already past, or a cut-off already due, fails before any name lookup.
    if (remaining_ms(cut_deadline(deadline, cut_)) == 0) return false;
    std::vector<socklen_t> lengths;
    const auto addresses = resolve(host, port, lengths);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const auto* address = reinterpret_cast<const sockaddr*>(&addresses[i]);
        // A nonblocking socket makes connect return EINPROGRESS. Writability then ends the wait,
        // and SO_ERROR tells whether the connection was made.
        const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) continue;
        bool ok = ::connect(fd, address, lengths[i]) == 0;
        if (!ok && errno == EINPROGRESS && wait_for(fd, POLLOUT, deadline, cut_)) {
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
        // All addresses share one deadline: a slow first address leaves less time for the rest,
        // and none are tried once it is gone.
        if (remaining_ms(cut_deadline(deadline, cut_)) == 0) break;
    }
    return false;
}

bool TcpConnection::send_all(std::string_view bytes, ms timeout) {
    if (fd_ < 0) return false;
    const auto deadline = clock_type::now() + timeout;
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of SIGPIPE. Partial sends
        // shorten `bytes` and loop.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            wait_for(fd_, POLLOUT, deadline, cut_))
            continue;
        // Reached on a hard error, on a time-out or cut-off, or when send returns 0.
        return false;
    }
    return true;
}

TcpConnection::Read TcpConnection::read_some(char* buffer, std::size_t size, std::size_t& got,
                                             ms timeout) {
    // Reset first so any result other than data reports 0 bytes.
    got = 0;
    if (fd_ < 0) return Read::error;
    const auto deadline = clock_type::now() + timeout;
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, size, MSG_DONTWAIT);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return Read::data;
        }
        // With a nonzero size, a zero-byte recv is the peer's orderly close.
        if (n == 0) return Read::closed;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return Read::error;
        // Time-out, cut-off and poll failure are all reported as timeout. A socket error that poll
        // flags shows up on the next recv as error.
        if (!wait_for(fd_, POLLIN, deadline, cut_)) return Read::timeout;
    }
}

bool TcpConnection::peer_gone() {
    // A connection not open counts as gone.
    if (fd_ < 0) return true;
    char scrap[512];
    // A peer that keeps pouring bytes at us is not one to keep talking to.
    for (int rounds = 0; rounds < 128; ++rounds) {
        const ssize_t n = ::recv(fd_, scrap, sizeof scrap, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n == 0) return true;
        if (errno == EINTR) continue;
        // EAGAIN means nothing is pending and the connection is still up; any other error, a reset
        // for instance, means gone.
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
        // With per_read 500 ms and total 1000 ms, after 700 ms the next read may wait only 300 ms.
        // A cut-off that is due shortens this further.
        const ms left(remaining_ms(cut_deadline(deadline, cut_)));
        if (left.count() == 0) {
            end = Read::timeout;
            break;
        }
        std::size_t got = 0;
        // `end` keeps what the last read ended with, and stays data when all bytes arrived.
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
    // from_chars into an unsigned rejects a sign, leading spaces and trailing text such as
    // "8001x", and 0 is rejected too: each of these gives the fallback.
    if (ec != std::errc() || p != end || value == 0 || value > 65535) return fallback;
    return static_cast<std::uint16_t>(value);
}

}  // namespace station
