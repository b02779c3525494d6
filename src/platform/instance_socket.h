#pragma once

#include <sys/types.h>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Messages between running instances (and from outside programs).
inline constexpr std::int32_t WM_INSTANCE_SHOW = 3024;  // bring the window to the front
inline constexpr std::int32_t WM_SLAVE_HELLO = 3025;    // a slave announces its handle
inline constexpr std::int32_t WM_SLAVE_START = 3026;    // the main instance starts the slave

struct InstanceMessage {
    std::int32_t number = 0;
    std::int32_t first = 0;
    std::int32_t second = 0;
    bool operator==(const InstanceMessage&) const = default;
};

// On the wire: number, first, second as three little-endian 32-bit integers.
inline constexpr std::size_t instance_message_size = 12;
std::array<std::uint8_t, instance_message_size> encode_instance_message(const InstanceMessage& m);
// Anything but exactly twelve bytes is not a message of ours.
std::optional<InstanceMessage> decode_instance_message(const std::uint8_t* data, std::size_t size);

// <runtime>/instance-<pid>.sock: the address of the instance whose handle is pid.
std::string instance_socket_path(const std::string& runtime_folder, std::int64_t pid);

// The receiving end of one instance: an AF_UNIX datagram socket bound to the path of our own
// process id. Reads never wait. The window watches fd(); the headless loop polls it.
class InstanceSocket {
public:
    InstanceSocket() = default;
    // Binds the socket of this process. A file left at that path belonged to a dead process
    // that had our process id, so it is removed first. Throws std::system_error on failure.
    InstanceSocket(const std::string& runtime_folder, std::int64_t pid);
    InstanceSocket(InstanceSocket&& other) noexcept;
    InstanceSocket& operator=(InstanceSocket&& other) noexcept;
    InstanceSocket(const InstanceSocket&) = delete;
    InstanceSocket& operator=(const InstanceSocket&) = delete;
    ~InstanceSocket();

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // The next well-formed message, or nothing when none is waiting. Datagrams of a foreign
    // size are dropped on the way.
    std::optional<InstanceMessage> receive();

    void close();

private:
    int fd_ = -1;
    std::string path_;
};

// Posts a message to the instance whose handle is pid: one sendto, never waits. The result
// only serves tests; a dead or missing partner is no error for the program, as posting to a
// closed window never was. Handle 0 names nobody and posts nothing.
bool post_instance_message(const std::string& runtime_folder, std::int64_t pid,
                           const InstanceMessage& message);

}  // namespace platform
