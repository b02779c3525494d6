#pragma once
// Mailslots: one-way message boxes between programs of this computer, as AF_UNIX datagram
// sockets. The owner reads whole messages without waiting; writers post one datagram each.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// <mailslots>: $TAVRO_MAILSLOT_DIR (created when missing), else <runtime>/mailslot, private
// to this user (only the same user can send commands). No trailing '/'. Throws
// std::system_error when the folder cannot be made.
std::string mailslot_folder();

// The owner of one mailslot. Construction never fails: when the name cannot be taken (a live
// process owns it, or the path is unusable) the handle stays invalid and every read finds
// nothing. A socket file that nobody serves any more is removed first.
class MailslotServer {
public:
    static constexpr std::size_t max_message = 1024;

    MailslotServer() = default;
    explicit MailslotServer(const std::string& path);
    ~MailslotServer();
    MailslotServer(const MailslotServer&) = delete;
    MailslotServer& operator=(const MailslotServer&) = delete;

    bool is_open() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    // The next message whole, or nothing when none waits (reads never wait). A message larger
    // than max_message is taken off and dropped: no writer of ours sends one.
    std::optional<std::string> read();

    void close();

private:
    int fd_ = -1;
    std::string path_;
};

// Posts one message: a single sendto that never waits. A missing or unserved mailslot is
// skipped silently (false for tests).
bool mailslot_write(const std::string& path, std::string_view message);

}  // namespace platform
