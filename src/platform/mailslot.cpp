/*
 * Provides one-way text mailboxes as AF_UNIX datagram sockets in a folder private to the user.
 * mailslot_folder picks that folder and secures it through ensure_private_folder. MailslotServer
 * claims one socket path, removing an existing socket file only after probing that no live process
 * serves it, and reads whole datagrams without waiting. mailslot_write sends one datagram from a
 * temporary unbound socket. A server that could not bind keeps fd -1, so its read finds nothing.
 */
#include "platform/mailslot.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/folders.h"

namespace platform {

namespace {

bool make_address(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // Unlike the instance-socket form, an empty path is refused as well.
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Whether a live process serves the socket at the path.
bool served(const sockaddr_un& address) {
    const int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // When the probe socket cannot be made, the file counts as served, so the constructor leaves
    // it alone and does not bind.
    if (probe < 0) return true;  // cannot tell: leave the file alone
    // A successful connect means a bound socket answers. ECONNREFUSED (a socket file nobody has
    // bound) or ENOENT (no file) means dead. Any other error is treated as live.
    const bool live =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
        (errno != ECONNREFUSED && errno != ENOENT);
    ::close(probe);
    return live;
}

}  // namespace

std::string mailslot_folder() {
    const char* dir = std::getenv("TAVRO_MAILSLOT_DIR");
    if (dir != nullptr && *dir != '\0') {
        // Whoever can write into the folder can send the station's commands in our name: it is
        // private like the runtime folder (0700, ours), whatever made it first.
        std::string path = dir;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        // Example: "/var/tmp/slots/" becomes "/var/tmp/slots", with parent "/var/tmp". The parents
        // get default permissions; only the last folder is made private.
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        if (!parent.empty()) {
            std::error_code error;
            std::filesystem::create_directories(parent, error);
            if (error) throw std::system_error(error, "cannot create " + parent.string());
        }
        // This creates the last folder with mode 0700 and throws when it is not a folder owned by
        // this user.
        return ensure_private_folder(path);
    }
    // runtime_folder secures the runtime folder itself before the mailslot folder is made inside
    // it.
    return ensure_private_folder(runtime_folder() + "/mailslot");
}

MailslotServer::MailslotServer(const std::string& path) {
    sockaddr_un address{};
    if (!make_address(path, address)) return;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        // A file that is not a socket, or a socket a live process serves, leaves this server
        // unopened and the file untouched.
        if (!S_ISSOCK(st.st_mode) || served(address)) return;
        ::unlink(path.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return;
    }
    // fd_ and path_ are set only after a successful bind, so close never unlinks a path this
    // object did not bind.
    fd_ = fd;
    path_ = path;
}

MailslotServer::~MailslotServer() {
    close();
}

void MailslotServer::close() {
    // The early return means a repeated close, or the close of a server that never opened, unlinks
    // nothing.
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
}

std::optional<std::string> MailslotServer::read() {
    if (fd_ < 0) return std::nullopt;
    for (;;) {
        char peek = 0;
        // Peeking one byte with MSG_TRUNC returns the full length of the next datagram without
        // removing it. Example: "hello" gives 5.
        const ssize_t size = ::recv(fd_, &peek, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (size < 0) return std::nullopt;  // nothing waits, or the read failed
        // The extra byte keeps the buffer at least one byte long, even for an empty datagram.
        std::string message(static_cast<std::size_t>(size) + 1, '\0');
        const ssize_t got = ::recv(fd_, message.data(), message.size(), MSG_DONTWAIT);
        if (got < 0) return std::nullopt;
        // The oversized datagram was already removed by the recv above, so skipping it here
        // discards it.
        if (static_cast<std::size_t>(size) > max_message) continue;
        // Example: "hello" fills 5 bytes of a 6-byte buffer, so the string is cut back to 5.
        message.resize(static_cast<std::size_t>(got));
        return message;
    }
}

bool mailslot_write(const std::string& path, std::string_view message) {
    sockaddr_un address{};
    if (!make_address(path, address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // MSG_DONTWAIT makes a full receiver queue fail at once instead of waiting.
    const ssize_t sent = ::sendto(fd, message.data(), message.size(), MSG_DONTWAIT,
                                  reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
    // A missing or unserved socket makes sendto fail, so the result is false; a partial send
    // counts as failure too.
    return sent == static_cast<ssize_t>(message.size());
}

}  // namespace platform
