#pragma once
// Commands of the registration software: start an analysis, switch the work mode, the period
// of the timed mode and the current well depth, as short key=value texts in our mailslot.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {
class MailslotServer;
}

// One message decoded.
struct RemoteMessage {
    int command = 3;                // 1 "start", 2 "mode", 3 anything else
    float depth = 0;                // "depth", 0 when missing
    std::int32_t mode = 2;          // "value" of a "mode" message, 2 when missing or not a number
    std::int32_t time_period = -1;  // "time_period", -1 when missing or not a number
};

// The text up to the first zero byte, in lines (CR LF, LF or CR) of key=value; keys without
// regard to case. Malformed values fall back to their defaults; nothing here fails.
RemoteMessage decode_remote_message(std::string_view bytes);

class RemoteControl {
public:
    static constexpr const char* mailslot_name = "chromatograph";

    // Owns the mailslot at the path; an empty path, or a name a live process owns, leaves it
    // without one (every poll then finds nothing).
    explicit RemoteControl(const std::string& mailslot_path);
    ~RemoteControl();
    RemoteControl(const RemoteControl&) = delete;
    RemoteControl& operator=(const RemoteControl&) = delete;

    // Reads the next message: 0 none (or empty, or unreadable), 1 "start", 2 "mode", 3 other.
    // A read message sets the depth and the time period before the result is worked out.
    int poll_command();

    float remote_depth() const { return remote_depth_; }
    std::int32_t remote_mode() const { return remote_mode_; }
    std::int32_t remote_time_period() const { return remote_time_period_; }
    bool is_open() const;

private:
    std::unique_ptr<platform::MailslotServer> mailslot_;
    float remote_depth_ = 0;
    std::int32_t remote_mode_ = 0;
    std::int32_t remote_time_period_ = -1;
};
