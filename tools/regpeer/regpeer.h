#pragma once
// regpeer: a stand-in for the gas-logging station's registration software, for tests and
// training. It owns the mailslot Registration/FixedData, listens on the text (8003), XML
// (17235) and station value (8001) ports of the loopback address, sends commands to the
// program's mailslot, and writes everything it receives as JSON lines.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace regpeer {

// Hostile answers of the station value port, for tests of the program's client.
enum class Hostile {
    none,
    len0,          // declares 0 bytes
    len10000,      // declares and sends 10000 bytes (the values, then zero padding)
    len10001,      // one byte over the limit
    len_max,       // declares 2^32-1 (-1 as a signed length)
    short_silent,  // declares 100 bytes more than it sends, then says nothing
    short_close,   // the same, then closes
    no_zero,       // a name without its zero byte
    long_name,     // a 64-byte name before the values
    silent,        // never answers
    close,         // closes at the request
};
std::optional<Hostile> hostile_from_name(std::string_view name);

struct Options {
    std::string mailslot_dir;  // empty: $TAVRO_MAILSLOT_DIR, else the user's mailslot folder
    bool mailslot = true;
    int text_port = 8003;  // -1 off, 0 any free port
    int xml_port = 17235;
    int station_port = 8001;
    std::string key;  // scramble key; empty: the program's default
    std::vector<std::pair<std::string, double>> values;
    std::string values_file;  // NAME=VALUE lines, read again at each request
    Hostile hostile = Hostile::none;
    std::string xml_answer = "</driver>";
    bool xml_silent = false;
    std::vector<std::string> commands;  // ';' separates lines
    int command_delay_ms = 0;           // before the first command
    int command_interval_ms = 200;      // between commands
    std::string log_path;               // empty: stdout
    double timeout_s = 60;              // 0: no time limit
    long max_messages = 0;              // stop after this many received messages; 0: no limit
};

// Parses the command line; prints the reason (or the help) and returns nothing when it cannot.
std::optional<Options> parse_options(int argc, char** argv);

// --- pure helpers ---

// A JSON string literal of UTF-8 text.
std::string json_string(std::string_view utf8);
// The station reply to one request: head byte, signed 32-bit LE length, records; empty for
// "answer nothing".
std::string station_reply(const std::vector<std::pair<std::string, double>>& values,
                          Hostile hostile);
// A command line text: ';' becomes CR LF.
std::string command_text(std::string_view text);
// The frames of one text-port connection: n + 1 (LE), scrambled text, zero byte. Each decoded
// text, or an error for what cannot be a frame.
struct TextFrame {
    bool valid = false;
    std::uint32_t declared = 0;
    std::string text;  // UTF-8
};
std::vector<TextFrame> decode_text_frames(std::string_view bytes, std::string_view key);
// NAME=VALUE lines (UTF-8; comma or point); other lines are skipped.
std::vector<std::pair<std::string, double>> parse_values(std::string_view text);

// Runs until the time limit, the message count, or SIGINT/SIGTERM. Returns the exit code.
int serve(const Options& options);

}  // namespace regpeer
