/*
 * Runs the registration peer as a single-threaded poll loop that owns a datagram mailslot socket,
 * listens on up to three loopback TCP ports and logs each received message as one JSON line. serve
 * builds a Peer whose run calls setup first (log, mailslot, listeners, then the ready line) and
 * then polls until a stop condition holds. Mailslot datagrams and XML documents are logged as they
 * arrive, and station requests are answered at once from station_reply. Text-port bytes are
 * buffered and decoded into frames only when their connection closes. Queued commands go to the
 * program's mailslot on a timer driven by the same loop.
 */
#include "regpeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "lib/cp1251.h"
#include "lib/numstr.h"
#include "platform/mailslot.h"
#include "platform/stop_signals.h"
#include "station/result_messages.h"

namespace regpeer {

namespace {

using clock_type = std::chrono::steady_clock;

// Four bytes, least significant first: 300 becomes 2C 01 00 00.
std::string le32(std::uint32_t v) {
    std::string out;
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
    return out;
}

// Each record is the name in CP1251, a zero byte, then the eight bytes of the double copied in
// host byte order; no count precedes the records.
std::string records(const std::vector<std::pair<std::string, double>>& values) {
    std::string out;
    for (const auto& [name, value] : values) {
        out += lib::utf8_to_cp1251(name);
        out.push_back('\0');
        char raw[8];
        std::memcpy(raw, &value, sizeof raw);
        out.append(raw, sizeof raw);
    }
    return out;
}

// One 0x01 byte, then the declared length, which need not match what follows.
std::string head(std::uint32_t declared) {
    return std::string(1, '\x01') + le32(declared);
}

}  // namespace

// Linear lookup. "none" is accepted here too, and an unknown name gives nullopt, which
// parse_options reports as a bad value.
std::optional<Hostile> hostile_from_name(std::string_view name) {
    static const std::pair<std::string_view, Hostile> table[] = {
        {"none", Hostile::none},
        {"len0", Hostile::len0},
        {"len10000", Hostile::len10000},
        {"len10001", Hostile::len10001},
        {"len-max", Hostile::len_max},
        {"short-silent", Hostile::short_silent},
        {"short-close", Hostile::short_close},
        {"no-zero", Hostile::no_zero},
        {"long-name", Hostile::long_name},
        {"silent", Hostile::silent},
        {"close", Hostile::close},
    };
    for (const auto& [n, h] : table)
        if (n == name) return h;
    return std::nullopt;
}

std::string json_string(std::string_view utf8) {
    std::string out = "\"";
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", c);
                    out += esc;
                } else {
                    out.push_back(ch);
                }
        }
    }
    out += '"';
    return out;
}

std::string station_reply(const std::vector<std::pair<std::string, double>>& values,
                          Hostile hostile) {
    const std::string body = records(values);
    switch (hostile) {
        case Hostile::none:
            return head(static_cast<std::uint32_t>(body.size())) + body;
        case Hostile::len0:
            return head(0);
        case Hostile::len10000:
        // The records are cut or zero-padded to exactly n bytes: a 30-byte body goes out as those
        // 30 bytes plus 9970 zeros under a declared 10000.
        case Hostile::len10001: {
            const std::size_t n = hostile == Hostile::len10000 ? 10000 : 10001;
            std::string padded = body.substr(0, n);
            padded.resize(n, '\0');
            return head(static_cast<std::uint32_t>(n)) + padded;
        }
        case Hostile::len_max:
            return head(0xFFFFFFFFu) + body;
        // A 30-byte body is declared as 130.
        case Hostile::short_silent:
        case Hostile::short_close:
            return head(static_cast<std::uint32_t>(body.size() + 100)) + body;
        case Hostile::no_zero: {
            const std::string name = lib::utf8_to_cp1251("сумм_газ3");
            return head(static_cast<std::uint32_t>(name.size())) + name;
        }
        // The extra record takes 73 bytes (64 name bytes, the zero and the double), and the
        // declared length covers it and the usual records.
        case Hostile::long_name: {
            const std::string all = records({{std::string(64, 'n'), 1.0}}) + body;
            return head(static_cast<std::uint32_t>(all.size())) + all;
        }
        case Hostile::silent:
        case Hostile::close:
            return {};
    }
    return {};
}

// Each ';' becomes CR LF and nothing else changes, so "operation=mode;value=2" becomes
// "operation=mode\r\nvalue=2". No escape exists for a literal ';'.
std::string command_text(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == ';')
            out += "\r\n";
        else
            out.push_back(c);
    }
    return out;
}

// Reads frames front to back: a 4-byte little-endian length, then that many bytes whose last must
// be zero. A valid frame's bytes before the zero are unscrambled with key and converted from
// CP1251, so a frame declaring 6 with 6 bytes present gives 5 bytes of text.
std::vector<TextFrame> decode_text_frames(std::string_view bytes, std::string_view key) {
    std::vector<TextFrame> frames;
    while (!bytes.empty()) {
        TextFrame f;
        // Fewer than four bytes cannot hold a length. They become an invalid frame of raw,
        // unscrambled text, and decoding ends.
        if (bytes.size() < 4) {
            f.text = lib::cp1251_to_utf8(bytes);
            frames.push_back(f);
            break;
        }
        for (int b = 0; b < 4; ++b)
            f.declared |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[b]))
                          << (8 * b);
        bytes.remove_prefix(4);
        const std::size_t take = std::min<std::size_t>(f.declared, bytes.size());
        const std::string_view body = bytes.substr(0, take);
        bytes.remove_prefix(take);
        // declared >= 1 is tested first, so back() is never reached on an empty body. A declared
        // 0, or a length running past the end, marks the frame invalid.
        f.valid = f.declared >= 1 && take == f.declared && body.back() == '\0';
        const std::string_view text = f.valid ? body.substr(0, body.size() - 1) : body;
        f.text = lib::cp1251_to_utf8(station::scramble(text, key));
        frames.push_back(f);
        // After an invalid frame the next boundary is unknown, so the rest is not parsed.
        if (!f.valid) break;
    }
    return frames;
}

// Splits on LF, drops a trailing CR, skips lines with no '=' or an empty name, and keeps the name
// untrimmed. A last line without LF still counts, so "a=1\r\nb" gives one pair.
std::vector<std::pair<std::string, double>> parse_values(std::string_view text) {
    std::vector<std::pair<std::string, double>> values;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        values.emplace_back(std::string(line.substr(0, eq)),
                            lib::text_to_real(line.substr(eq + 1)));
    }
    return values;
}

// ---------------------------------------------------------------------------------------------

namespace {

enum class Road { text, xml, station };

const char* road_name(Road r) {
    switch (r) {
        case Road::text:
            return "text";
        case Road::xml:
            return "xml";
        case Road::station:
            return "station";
    }
    return "?";
}

struct Listener {
    int fd = -1;
    Road road{};
    int port = 0;
};

struct Connection {
    int fd = -1;
    Road road{};
    int id = 0;
    // Bytes received and not yet consumed: partial XML documents, station requests shorter than
    // five bytes, or the whole text-port stream.
    std::string in;
    bool silenced = false;  // a hostile station answer that goes quiet
};

// Returns a non-blocking listening socket on the loopback address, or -1. bound receives the port
// from getsockname, so a request for port 0 yields the kernel's choice. SO_REUSEADDR lets a
// restart bind a port still in TIME_WAIT.
int listen_on(int port, int& bound) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never beyond this computer
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    bound = ntohs(a.sin_port);
    return fd;
}

// Binds the mailslot; a socket file left by a dead owner is replaced, a live owner's is not.
int own_mailslot(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.sun_path) return -1;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return -1;
        // A connect on a datagram socket succeeds only when some process has that path bound. A
        // refusal means the file is left over and may be unlinked.
        const int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const bool live = ::connect(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(probe);
        if (live) return -1;
        ::unlink(path.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class Peer {
public:
    explicit Peer(const Options& o)
        : o_(o), key_(o.key.empty() ? std::string(station::default_scramble_key) : o.key) {}
    ~Peer() {
        for (auto& c : connections_) ::close(c.fd);
        for (auto& l : listeners_) ::close(l.fd);
        if (mailslot_fd_ >= 0) {
            ::close(mailslot_fd_);
            ::unlink(mailslot_path_.c_str());
        }
        if (out_ != nullptr && out_ != stdout) std::fclose(out_);
    }

    int run();

private:
    // Wraps the body in braces, giving one JSON object per line, and flushes at once so a reader
    // following the log sees each event as it happens.
    void log(const std::string& json_object_body) {
        std::fprintf(out_, "{%s}\n", json_object_body.c_str());
        std::fflush(out_);
    }
    void received() { ++messages_; }
    bool setup();
    void on_mailslot();
    void on_accept(const Listener& l);
    // False when the connection is to be closed.
    bool on_readable(Connection& c);
    void on_closed(Connection& c);
    void answer_station(Connection& c, bool& keep);
    void send_due_commands(clock_type::time_point now);
    std::vector<std::pair<std::string, double>> values() const;

    const Options& o_;
    std::string key_;
    FILE* out_ = stdout;
    std::string mailslot_dir_;
    std::string mailslot_path_;
    int mailslot_fd_ = -1;
    std::vector<Listener> listeners_;
    std::vector<Connection> connections_;
    int next_id_ = 1;
    long messages_ = 0;
    std::size_t commands_sent_ = 0;
    clock_type::time_point next_command_{};
};

// Order matters: the log opens first so the ready line lands in it. The mailslot folder is
// resolved whenever the mailslot is owned or commands must be sent there.
bool Peer::setup() {
    if (!o_.log_path.empty()) {
        out_ = std::fopen(o_.log_path.c_str(), "a");
        if (out_ == nullptr) {
            std::fprintf(stderr, "regpeer: cannot write %s: %s\n", o_.log_path.c_str(),
                         std::strerror(errno));
            out_ = stdout;
            return false;
        }
    }
    if (o_.mailslot || !o_.commands.empty()) {
        try {
            mailslot_dir_ = o_.mailslot_dir.empty() ? platform::mailslot_folder() : o_.mailslot_dir;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "regpeer: %s\n", e.what());
            return false;
        }
    }
    if (o_.mailslot) {
        std::error_code ec;
        std::filesystem::create_directories(mailslot_dir_ + "/Registration", ec);
        mailslot_path_ = mailslot_dir_ + "/Registration/FixedData";
        mailslot_fd_ = own_mailslot(mailslot_path_);
        // Fails when the path is too long, names a non-socket file, is bound by a live owner, or
        // cannot be bound, e.g. because the folder could not be created.
        if (mailslot_fd_ < 0) {
            std::fprintf(stderr, "regpeer: cannot own the mailslot %s\n", mailslot_path_.c_str());
            return false;
        }
    }
    const std::pair<int, Road> ports[] = {
        {o_.text_port, Road::text}, {o_.xml_port, Road::xml}, {o_.station_port, Road::station}};
    for (const auto& [port, road] : ports) {
        if (port < 0) continue;
        Listener l;
        l.road = road;
        l.fd = listen_on(port, l.port);
        if (l.fd < 0) {
            std::fprintf(stderr, "regpeer: cannot listen on 127.0.0.1:%d: %s\n", port,
                         std::strerror(errno));
            return false;
        }
        listeners_.push_back(l);
    }
    std::string ready = "\"event\":\"ready\",\"mailslot\":" +
                        (mailslot_fd_ >= 0 ? json_string(mailslot_path_) : std::string("null"));
    for (const char* road : {"text", "xml", "station"}) {
        int port = -1;
        for (const auto& l : listeners_)
            if (std::strcmp(road_name(l.road), road) == 0) port = l.port;
        ready += std::string(",\"") + road + "_port\":" + std::to_string(port);
    }
    ready += ",\"pid\":" + std::to_string(::getpid());
    log(ready);
    next_command_ = clock_type::now() + std::chrono::milliseconds(o_.command_delay_ms);
    return true;
}

// Command-line values come first, then the file's. The file is read afresh on each call, so a test
// can change the answers while running.
std::vector<std::pair<std::string, double>> Peer::values() const {
    auto all = o_.values;
    if (!o_.values_file.empty()) {
        std::ifstream in(o_.values_file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        for (auto& v : parse_values(text)) all.push_back(std::move(v));
    }
    return all;
}

void Peer::on_mailslot() {
    for (;;) {
        char peek = 0;
        // With MSG_PEEK and MSG_TRUNC, a datagram socket reports the whole datagram's length
        // without consuming it, so the buffer is sized exactly before the real read. The loop
        // drains every queued datagram and returns on EAGAIN.
        const ssize_t size = ::recv(mailslot_fd_, &peek, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (size < 0) return;
        std::string message(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::recv(mailslot_fd_, message.data(), message.size(), MSG_DONTWAIT);
        if (got < 0) return;
        message.resize(static_cast<std::size_t>(got));
        // A trailing zero is noted and left out of the logged text: "abc\0" logs bytes 4,
        // zero_terminated true, text "abc".
        const bool zero = !message.empty() && message.back() == '\0';
        const std::string text = zero ? message.substr(0, message.size() - 1) : message;
        log("\"road\":\"mailslot\",\"bytes\":" + std::to_string(message.size()) +
            ",\"zero_terminated\":" + (zero ? "true" : "false") +
            ",\"text\":" + json_string(lib::cp1251_to_utf8(text)));
        received();
    }
}

void Peer::on_accept(const Listener& l) {
    for (;;) {
        const int fd = ::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        Connection c;
        c.fd = fd;
        c.road = l.road;
        c.id = next_id_++;
        log(std::string("\"event\":\"connect\",\"road\":\"") + road_name(l.road) +
            "\",\"connection\":" + std::to_string(c.id));
        connections_.push_back(std::move(c));
    }
}

void Peer::answer_station(Connection& c, bool& keep) {
    // Any five bytes count as one request, whatever their content, so ten buffered bytes get two
    // replies. Once the connection is silenced, later bytes stay in the buffer unanswered.
    while (c.in.size() >= 5 && !c.silenced) {
        const std::string request = c.in.substr(0, 5);
        c.in.erase(0, 5);
        std::string hex;
        for (unsigned char b : request) {
            char h[3];
            std::snprintf(h, sizeof h, "%02x", b);
            hex += h;
        }
        const std::string reply = station_reply(values(), o_.hostile);
        if (!reply.empty()) ::send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        log("\"road\":\"station\",\"connection\":" + std::to_string(c.id) + ",\"request\":" +
            json_string(hex) + ",\"reply_bytes\":" + std::to_string(reply.size()));
        // keep set to false makes on_readable report the connection as finished, and run closes it
        // after this reply.
        if (o_.hostile == Hostile::close || o_.hostile == Hostile::short_close) keep = false;
        if (o_.hostile == Hostile::short_silent || o_.hostile == Hostile::silent) c.silenced = true;
    }
}

bool Peer::on_readable(Connection& c) {
    char buffer[8192];
    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // A would-block or interrupted read keeps the connection. Any other error, like the 0 of an
    // orderly shutdown below, closes it.
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (n == 0) return false;
    c.in.append(buffer, static_cast<std::size_t>(n));
    bool keep = true;
    if (c.road == Road::xml) {
        std::size_t end;
        // A document ends at the first "</driver>", and end + 9 covers those nine characters. Each
        // document gets its own answer unless answers are off.
        while ((end = c.in.find("</driver>")) != std::string::npos) {
            const std::string doc = c.in.substr(0, end + 9);
            c.in.erase(0, end + 9);
            log("\"road\":\"xml\",\"connection\":" + std::to_string(c.id) +
                ",\"text\":" + json_string(lib::cp1251_to_utf8(doc)));
            received();
            if (!o_.xml_silent)
                ::send(c.fd, o_.xml_answer.data(), o_.xml_answer.size(), MSG_NOSIGNAL);
        }
    } else if (c.road == Road::station) {
        answer_station(c, keep);
    } else if (c.in.size() > (1u << 20)) {
        keep = false;  // a text sender that never stops is not one
    }
    return keep;
}

void Peer::on_closed(Connection& c) {
    if (c.road == Road::text) {
        // Each decoded frame, valid or not, is logged and counts toward max_messages. A partial
        // XML document below is logged but not counted.
        for (const TextFrame& f : decode_text_frames(c.in, key_)) {
            log("\"road\":\"text\",\"connection\":" + std::to_string(c.id) +
                ",\"declared\":" + std::to_string(f.declared) +
                ",\"valid\":" + (f.valid ? "true" : "false") + ",\"text\":" + json_string(f.text));
            received();
        }
    } else if (c.road == Road::xml && !c.in.empty()) {
        log("\"road\":\"xml\",\"connection\":" + std::to_string(c.id) +
            ",\"incomplete\":true,\"text\":" + json_string(lib::cp1251_to_utf8(c.in)));
    }
    log(std::string("\"event\":\"close\",\"road\":\"") + road_name(c.road) +
        "\",\"connection\":" + std::to_string(c.id));
    ::close(c.fd);
    // Marks the connection for removal by run's erase_if. The vector is left unchanged here, so
    // the poll loop's indexes stay valid.
    c.fd = -1;
}

void Peer::send_due_commands(clock_type::time_point now) {
    if (commands_sent_ >= o_.commands.size() || now < next_command_) return;
    const std::string text = command_text(o_.commands[commands_sent_]);
    const std::string path = mailslot_dir_ + "/chromatograph";
    if (platform::mailslot_write(path, lib::utf8_to_cp1251(text))) {
        log("\"event\":\"command\",\"text\":" + json_string(text));
        ++commands_sent_;
        next_command_ = now + std::chrono::milliseconds(o_.command_interval_ms);
    } else {
        // A failed write is retried 100 ms later without moving on to the next command.
        next_command_ = now + std::chrono::milliseconds(100);  // the program is not up yet
    }
}

int Peer::run() {
    platform::StopSignals stop;
    if (!setup()) return 1;
    const auto deadline =
        clock_type::now() + std::chrono::milliseconds(static_cast<long long>(o_.timeout_s * 1000));
    const char* reason = "signal";
    for (;;) {
        const auto now = clock_type::now();
        // Commands go out before the stop checks, so with every road off the loop can end in the
        // same pass that sends the last command.
        send_due_commands(now);
        if (stop.requested()) break;
        if (o_.timeout_s > 0 && now >= deadline) {
            reason = "timeout";
            break;
        }
        if (o_.max_messages > 0 && messages_ >= o_.max_messages) {
            reason = "messages";
            break;
        }
        if (mailslot_fd_ < 0 && listeners_.empty() && commands_sent_ >= o_.commands.size()) {
            reason = "commands";
            break;
        }
        std::vector<pollfd> fds;
        fds.push_back({stop.fd(), POLLIN, 0});
        if (mailslot_fd_ >= 0) fds.push_back({mailslot_fd_, POLLIN, 0});
        for (const auto& l : listeners_) fds.push_back({l.fd, POLLIN, 0});
        for (const auto& c : connections_) fds.push_back({c.fd, POLLIN, 0});
        // The 20 ms timeout bounds how late a command, the deadline or the message limit is
        // noticed. A timeout or poll error just starts the next pass.
        if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
        // Slot 0 is the stop descriptor. Its readiness only wakes poll, and requested() sees the
        // stop on the next pass.
        std::size_t i = 1;
        if (mailslot_fd_ >= 0 && fds[i++].revents != 0) on_mailslot();
        for (const auto& l : listeners_)
            if (fds[i++].revents != 0) on_accept(l);
        const std::size_t first_connection = i;
        // on_accept may have appended connections that were never polled. known counts only those
        // that have a slot, and they occupy the first indexes of connections_ in the same order.
        const std::size_t known = fds.size() - first_connection;
        for (std::size_t k = 0; k < known; ++k) {
            if (fds[first_connection + k].revents == 0) continue;
            Connection& c = connections_[k];
            if (!on_readable(c)) on_closed(c);
        }
        std::erase_if(connections_, [](const Connection& c) { return c.fd < 0; });
    }
    // Connections still open at stop go through on_closed, so buffered text frames are decoded and
    // logged before the stop line.
    for (auto& c : connections_) on_closed(c);
    connections_.clear();
    log(std::string("\"event\":\"stop\",\"reason\":\"") + reason +
        "\",\"messages\":" + std::to_string(messages_));
    return 0;
}

}  // namespace

// The Peer lives only for this call, and its destructor closes every socket and removes the owned
// mailslot file.
int serve(const Options& options) {
    Peer peer(options);
    return peer.run();
}

}  // namespace regpeer
