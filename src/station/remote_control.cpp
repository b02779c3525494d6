/*
 * Turns the key=value texts that arrive in the mailslot into a command, a depth, a mode and a time
 * period, and RemoteControl keeps the latest of each for the caller to read. Each poll_command
 * call reads at most one message and decodes it with decode_remote_message. Every message that is
 * read overwrites the depth and the time period, but the mode changes only on a "mode" message.
 * Without an open mailslot, every poll returns 0.
 */
#include "station/remote_control.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "lib/numstr.h"
#include "platform/mailslot.h"

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The unsigned char cast keeps isspace defined for bytes above 127, such as cp1251 letters.
std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// A whole decimal integer, or nothing.
std::optional<std::int32_t> to_int(std::string_view text) {
    text = trim(text);
    // from_chars does not accept a leading '+', so it is dropped here; "-5" passes through as it
    // is, and a lone "+" becomes empty and fails.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Blank text, trailing junk ("12x": end stops short) and overflow ("99999999999":
    // result_out_of_range) all give nothing.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

RemoteMessage decode_remote_message(std::string_view bytes) {
    // Anything after the first zero byte is ignored, whatever it holds.
    const auto zero = bytes.find('\0');
    if (zero != std::string_view::npos) bytes = bytes.substr(0, zero);

    // The first line that names a key gives its value.
    std::vector<std::pair<std::string, std::string_view>> pairs;
    std::size_t at = 0;
    // Using <= lets a last line with no break be read. A text that ends in a break adds one empty
    // line, which has no '=' and is skipped.
    while (at <= bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view line = bytes.substr(at, end - at);
        const auto eq = line.find('=');
        if (eq != std::string_view::npos)
            pairs.emplace_back(lower(trim(line.substr(0, eq))), trim(line.substr(eq + 1)));
        // CR LF counts as one break, so "a=1\r\nb=2" gives the lines "a=1" and "b=2" with no empty
        // line between; a lone CR or LF ends a line by itself.
        if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() &&
            bytes[end + 1] == '\n')
            ++end;
        at = end + 1;
    }
    // A missing key gives an empty view, which to_int turns into nothing and the callers then turn
    // into their defaults.
    const auto value = [&](std::string_view key) -> std::string_view {
        for (const auto& [k, v] : pairs)
            if (k == key) return v;
        return {};
    };

    RemoteMessage m;
    m.time_period = to_int(value("time_period")).value_or(-1);
    const double depth = lib::text_to_real(value("depth"));
    // A depth that is no finite number (or beyond a float) is no depth.
    m.depth = std::isfinite(depth) && std::fabs(depth) < 1e30 ? static_cast<float>(depth) : 0.0f;
    const std::string operation = lower(value("operation"));
    // The operation is compared in lower case, so "START" and "Start" both give 1.
    if (operation == "start") {
        m.command = 1;
    } else if (operation == "mode") {
        m.command = 2;
        m.mode = to_int(value("value")).value_or(2);
    } else {
        // A missing or unknown operation also lands here.
        m.command = 3;
    }
    return m;
}

RemoteControl::RemoteControl(const std::string& mailslot_path) {
    if (!mailslot_path.empty())
        mailslot_ = std::make_unique<platform::MailslotServer>(mailslot_path);
}

RemoteControl::~RemoteControl() = default;

bool RemoteControl::is_open() const {
    return mailslot_ && mailslot_->is_open();
}

int RemoteControl::poll_command() {
    if (!is_open()) return 0;
    const auto text = mailslot_->read();
    if (!text || text->empty()) return 0;
    const RemoteMessage m = decode_remote_message(*text);
    remote_time_period_ = m.time_period;
    remote_depth_ = m.depth;
    // A "start" or other message with no depth or time_period resets them to 0 and -1, while the
    // mode keeps its last value.
    if (m.command == 2) remote_mode_ = m.mode;
    return m.command;
}
