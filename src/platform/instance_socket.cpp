/*
 * Carries three 32-bit integers between local processes as fixed 12-byte datagrams on AF_UNIX
 * sockets. Each instance binds an InstanceSocket at a path built from the runtime folder and its
 * own pid. A sender calls post_instance_message with the partner's pid: it opens a throwaway
 * unbound socket, sends once and closes it. Encoding fixes the byte order to little-endian, so
 * both ends agree whatever the host order. An InstanceSocket owns both its descriptor and its
 * path: closing it also removes the socket file, and a move hands over both.
 */
#include "platform/instance_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace platform {

namespace {

void put_le32(std::uint8_t* out, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    // Example: 0x01020304 gives the bytes 04 03 02 01. Negative values go through uint32, so -1
    // gives FF FF FF FF.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::int32_t get_le32(const std::uint8_t* in) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    // Casting back to int32 restores negative values, so each field makes the round trip through
    // the bytes unchanged.
    return static_cast<std::int32_t>(v);
}

bool make_address(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL, so a path exactly as long as sun_path is
    // refused.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

std::array<std::uint8_t, instance_message_size> encode_instance_message(const InstanceMessage& m) {
    std::array<std::uint8_t, instance_message_size> bytes{};
    put_le32(bytes.data(), m.number);
    put_le32(bytes.data() + 4, m.first);
    put_le32(bytes.data() + 8, m.second);
    return bytes;
}

std::optional<InstanceMessage> decode_instance_message(const std::uint8_t* data, std::size_t size) {
    // Any other size, such as a truncated or padded datagram, gives nothing.
    if (data == nullptr || size != instance_message_size) return std::nullopt;
    return InstanceMessage{get_le32(data), get_le32(data + 4), get_le32(data + 8)};
}

std::string instance_socket_path(const std::string& runtime_folder, std::int64_t pid) {
    return runtime_folder + "/instance-" + std::to_string(pid) + ".sock";
}

InstanceSocket::InstanceSocket(const std::string& runtime_folder, std::int64_t pid)
    : path_(instance_socket_path(runtime_folder, pid)) {
    sockaddr_un address{};
    // The length is checked before any socket exists, so this failure has nothing to close.
    if (!make_address(path_, address))
        throw std::system_error(ENAMETOOLONG, std::generic_category(), path_);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
    ::unlink(path_.c_str());
    // bind would fail with EADDRINUSE on a leftover file, which is why the unlink above comes
    // first.
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // errno is saved because close may overwrite it before the exception is built.
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        throw std::system_error(error, std::generic_category(), "cannot bind " + path_);
    }
}

InstanceSocket::InstanceSocket(InstanceSocket&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
    // The moved-from object gets fd -1 and an empty path, so its destructor neither closes a
    // descriptor nor unlinks a file.
    other.fd_ = -1;
    other.path_.clear();
}

InstanceSocket& InstanceSocket::operator=(InstanceSocket&& other) noexcept {
    if (this != &other) {
        // close drops this object's own socket and file before it takes over the other's.
        close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
        other.path_.clear();
    }
    return *this;
}

InstanceSocket::~InstanceSocket() {
    close();
}

void InstanceSocket::close() {
    // The file is unlinked only while a socket is open, so a repeated close, or the close of an
    // empty or moved-from object, removes nothing.
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    fd_ = -1;
}

std::optional<InstanceMessage> InstanceSocket::receive() {
    if (fd_ < 0) return std::nullopt;
    for (;;) {
        std::uint8_t buffer[64];
        // With MSG_TRUNC, recv returns the datagram's real length even when it is longer than 64
        // bytes. decode then rejects it, and the rest of the datagram is discarded with it.
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0) {
            // An interrupted call is retried. An empty queue (EAGAIN) or any other error ends the
            // call with nothing.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // A malformed datagram has already been taken off the queue, so the loop goes on to the
        // next one.
        if (auto message = decode_instance_message(buffer, static_cast<std::size_t>(n)))
            return message;
    }
}

bool post_instance_message(const std::string& runtime_folder, std::int64_t pid,
                           const InstanceMessage& message) {
    // A pid of 0 or below returns false before any path or socket is made.
    if (pid <= 0) return false;
    sockaddr_un address{};
    if (!make_address(instance_socket_path(runtime_folder, pid), address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const auto bytes = encode_instance_message(message);
    // The socket does not block, so a full receiver queue makes sendto fail instead of waiting;
    // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE.
    const ssize_t sent = ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
    // A missing socket file or a full queue makes sendto return -1, so the result is false.
    return sent == static_cast<ssize_t>(bytes.size());
}

}  // namespace platform
