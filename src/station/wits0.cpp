/*
 * Builds WITS0 frames from analysis results and sends them to TCP clients, a serial port or both
 * from a worker thread. Wits0Output owns at most one Worker, and configure replaces it when the
 * settings change. Public calls only post whole frames or the latest total-gas value under the
 * worker's mutex, then write to its wake pipe. Each pass of the worker's loop takes the posted
 * frames, reopens a failed listener or serial port every 5 s, queues each frame on every road with
 * a bounded queue, adds keep-alives on idle roads, writes without blocking and polls for up to a
 * second. The client count, the bound port and the dropped-frame count reach the owner through
 * atomics.
 */
#include "station/wits0.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <optional>

namespace station {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto retry_after = std::chrono::seconds(5);

std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

speed_t speed_constant(int speed) {
    switch (speed) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            // Any speed not listed here, including a mistyped one, falls back to 9600.
            return B9600;
    }
}

std::string errno_text(int e) {
    return std::strerror(e);
}

}  // namespace

std::string wits0_frame(const std::vector<Wits0Item>& items) {
    // Each item is its four-digit code followed by its value, each line ending in CR LF. Code 140
    // with value "1.2500" gives "01401.2500"; `% 10000` keeps larger codes to four digits.
    std::string out = "&&\r\n";
    char code[8];
    for (const Wits0Item& item : items) {
        std::snprintf(code, sizeof code, "%04d", item.code % 10000);
        out += code;
        out += item.value;
        out += "\r\n";
    }
    out += "!!\r\n";
    return out;
}

std::string wits0_keep_alive() {
    return "&&\r\n0111-9999\r\n!!\r\n";
}

Wits0ItemTable parse_wits0_items(const std::string& text) {
    Wits0ItemTable table;
    std::size_t from = 0;
    // Entries are split at ';' or ','. `<=` lets the text after the last separator be parsed, and
    // `from` passes the end after it. "CH4 = 1240; C2=1241" gives (CH4, 1240) and (C2, 1241).
    while (from <= text.size()) {
        std::size_t end = text.find_first_of(";,", from);
        if (end == std::string::npos) end = text.size();
        const std::string entry = text.substr(from, end - from);
        const auto eq = entry.find('=');
        if (eq != std::string::npos) {
            const std::string name = trim(entry.substr(0, eq));
            const std::string code = trim(entry.substr(eq + 1));
            // Only a code of exactly four digits after trimming is kept; an entry without '=',
            // with an empty name or with another code is skipped.
            bool digits = code.size() == 4;
            for (char c : code) digits = digits && c >= '0' && c <= '9';
            if (!name.empty() && digits) table.emplace_back(name, std::atoi(code.c_str()));
        }
        from = end + 1;
    }
    return table;
}

std::vector<Wits0Item> wits0_record12(const std::vector<CalculatedGaz>& results, float depth,
                                      std::int64_t unix_time, const Wits0ItemTable& table) {
    std::vector<Wits0Item> items;
    for (const CalculatedGaz& r : results) {
        // Derived results and results without a finite concentration never reach the frame.
        if (r.derived || !std::isfinite(r.concentration)) continue;
        const std::string name = lower_ascii(r.name);
        const std::string short_name = lower_ascii(r.short_name);
        // A name may match the result's name or its short name, ignoring ASCII case. The first
        // matching table entry wins, so a duplicate key later in the table is never used.
        for (const auto& [key, code] : table) {
            const std::string k = lower_ascii(key);
            if (k != name && k != short_name) continue;
            // The value is the concentration × 10000, rounded, with negatives sent as 0: 0.0123
            // gives "123".
            const long long ppm = std::llround(std::max(0.0, r.concentration) * 10000.0);
            items.push_back({code, std::to_string(ppm)});
            break;
        }
    }
    // Depth is sent under 1208 with two decimals, only when positive and finite. 1210 and 1211
    // carry the date and time.
    if (depth > 0 && std::isfinite(depth)) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(depth));
        items.push_back({1208, text});
    }
    const std::time_t t = static_cast<std::time_t>(unix_time);
    std::tm tm{};
    // The date and time are in the machine's local time zone.
    localtime_r(&t, &tm);
    char date[16], time[16];
    std::strftime(date, sizeof date, "%y%m%d", &tm);
    std::strftime(time, sizeof time, "%H%M%S", &tm);
    items.push_back({1210, date});
    items.push_back({1211, time});
    return items;
}

Wits0Settings wits0_settings_from_environment(Wits0Settings base) {
    if (const char* v = std::getenv("TAVRO_WITS_PORT")) {
        char* end = nullptr;
        const long port = std::strtol(v, &end, 10);
        // The whole text must be a number from 0 to 65535, and such a number also turns TCP on.
        // Port 0 makes the system pick a free port, which open_listener reads back into
        // bound_port_.
        if (end != v && *end == '\0' && port >= 0 && port <= 65535) {
            base.tcp = true;
            base.tcp_port = static_cast<std::uint16_t>(port);
        }
    }
    return base;
}

// ---------------------------------------------------------------------------------------------

struct Wits0Output::Worker {
    // A road is one destination, a connected client or the serial port, with its queue of whole
    // frames.
    struct Road {
        int fd = -1;
        bool socket = false;
        std::string name;  // for messages
        std::deque<std::string> queue;
        std::size_t offset = 0;  // bytes of queue.front() already written
        Clock::time_point last_write;
        // Keeps the overflow message to one per run of drops; it is re-armed when a frame has been
        // written whole.
        bool overflow_reported = false;
    };

    Worker(Wits0Output& o, Wits0Settings s) : owner(o), settings(std::move(s)) {
        if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
        // The thread starts in the constructor body, after every member has its initial value.
        thread = std::thread([this] { run(); });
    }
    ~Worker() {
        {
            std::lock_guard hold(m);
            // The flag is set under the lock that run reads it under. The wake then ends the poll,
            // and the join comes before the pipe is closed because run reads the pipe.
            stopping = true;
        }
        wake();
        if (thread.joinable()) thread.join();
        for (int fd : wake_pipe)
            if (fd >= 0) ::close(fd);
    }

    void wake() {
        if (wake_pipe[1] >= 0) {
            const char c = 1;
            // The pipe is nonblocking: a full pipe is already readable, so a failed write changes
            // nothing.
            [[maybe_unused]] const ssize_t n = ::write(wake_pipe[1], &c, 1);
        }
    }

    void post(std::string frame) {
        {
            std::lock_guard hold(m);
            incoming.push_back(std::move(frame));
        }
        wake();
    }

    void set_total_gas(double percent) {
        std::lock_guard hold(m);
        total_gas = percent;
    }

    void report(const std::string& text) {
        if (owner.report_) owner.report_(text);
    }

    void push(Road& road, const std::string& frame) {
        road.queue.push_back(frame);
        while (road.queue.size() > settings.queue_frames) {
            // A frame already partly written must be finished, or the receiver gets a torn one.
            auto victim = road.queue.begin();
            // With a limit of 3, queue [A, B, C], A partly written and D pushed, B is erased,
            // leaving [A, C, D].
            if (road.offset > 0) ++victim;
            road.queue.erase(victim);
            owner.dropped_.fetch_add(1);
            if (!road.overflow_reported) {
                road.overflow_reported = true;
                report("WITS0: " + road.name +
                       " не принимает данные, старые кадры отбрасываются (не более " +
                       std::to_string(settings.queue_frames) + " в очереди)");
            }
        }
    }

    // Writes what the road's socket or port takes now. False when the road failed.
    bool flush(Road& road) {
        while (!road.queue.empty()) {
            const std::string& frame = road.queue.front();
            const char* p = frame.data() + road.offset;
            const std::size_t left = frame.size() - road.offset;
            // Partial writes advance offset, so the next call resumes mid-frame.
            const ssize_t n = road.socket ? ::send(road.fd, p, left, MSG_NOSIGNAL | MSG_DONTWAIT)
                                          : ::write(road.fd, p, left);
            if (n < 0) {
                if (errno == EINTR) continue;
                // The port or socket is full for now: the rest waits for the next pass.
                if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
                // Kept so close_serial can name the error.
                last_error = errno;
                return false;
            }
            road.offset += static_cast<std::size_t>(n);
            // Any progress counts as a write, so keep-alives follow only real silence.
            road.last_write = Clock::now();
            if (road.offset == frame.size()) {
                road.queue.pop_front();
                road.offset = 0;
                road.overflow_reported = false;
            }
        }
        return true;
    }

    void open_listener() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return fail_listener(errno);
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(settings.tcp_port);
        if (::inet_pton(AF_INET, settings.tcp_address.c_str(), &addr.sin_addr) != 1)
            addr.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd, 16) != 0) {
            const int e = errno;
            ::close(fd);
            return fail_listener(e);
        }
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        owner.bound_port_.store(ntohs(addr.sin_port));
        listener = fd;
        // Success is reported only after a failure was reported.
        if (listener_failed)
            report("WITS0: сервер TCP открыт на порту " + std::to_string(ntohs(addr.sin_port)));
        listener_failed = false;
    }
    void fail_listener(int e) {
        listener_retry = Clock::now() + retry_after;
        // The failure is reported once per run of failures, though it is retried every 5 s.
        if (!listener_failed)
            report("WITS0: не удалось открыть сервер TCP на порту " +
                   std::to_string(settings.tcp_port) + " (" + errno_text(e) +
                   "); повторная попытка каждые 5 с");
        listener_failed = true;
    }

    void open_serial() {
        const int fd =
            ::open(settings.serial_port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        // errno is taken right after open: it explains a failed open, and the branches below
        // replace it.
        int e = errno;
        termios tio{};
        if (fd >= 0 && ::isatty(fd) && ::tcgetattr(fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            // Raw 8 data bits, no parity, one stop bit and no hardware flow control. CLOCAL makes
            // the port ignore modem control lines.
            tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CSIZE | CRTSCTS);
            tio.c_cflag |= CS8 | CLOCAL | CREAD;
            ::cfsetispeed(&tio, speed_constant(settings.serial_speed));
            ::cfsetospeed(&tio, speed_constant(settings.serial_speed));
            if (::tcsetattr(fd, TCSANOW, &tio) == 0) {
                serial.fd = fd;
                // Counts keep-alive time from the moment the port opens.
                serial.last_write = Clock::now();
                if (serial_failed) report("WITS0: порт " + settings.serial_port + " открыт");
                serial_failed = false;
                return;
            }
            e = errno;
        } else if (fd >= 0) {
            // A file that opens but is not a terminal is refused.
            e = ENOTTY;
        }
        if (fd >= 0) ::close(fd);
        serial_retry = Clock::now() + retry_after;
        if (!serial_failed)
            report("WITS0: не удалось открыть порт " + settings.serial_port + " (" + errno_text(e) +
                   "); повторная попытка каждые 5 с, анализы продолжаются");
        serial_failed = true;
    }

    void close_serial(int e) {
        ::close(serial.fd);
        serial.fd = -1;
        serial.offset = 0;  // a torn frame goes again whole
        serial_retry = Clock::now() + retry_after;
        // A lost port is reported each time. A failed reopen then stays quiet, because
        // serial_failed is already set.
        report("WITS0: порт " + settings.serial_port + " потерян (" + errno_text(e) +
               "); повторная попытка каждые 5 с");
        serial_failed = true;
    }

    void accept_clients() {
        for (;;) {
            sockaddr_in addr{};
            socklen_t len = sizeof addr;
            // Accepts until none is pending (EAGAIN on the nonblocking listener) or any error. A
            // new client starts with an empty queue.
            const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&addr), &len,
                                     SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) return;
            char host[INET_ADDRSTRLEN] = "?";
            ::inet_ntop(AF_INET, &addr.sin_addr, host, sizeof host);
            Road road;
            road.fd = fd;
            road.socket = true;
            road.name = std::string("клиент ") + host + ":" + std::to_string(ntohs(addr.sin_port));
            road.last_write = Clock::now();
            clients.push_back(std::move(road));
            owner.clients_.store(static_cast<int>(clients.size()));
        }
    }

    void run() {
        if (settings.tcp) open_listener();
        if (settings.serial) open_serial();
        Clock::time_point next_total_gas = Clock::now();
        for (;;) {
            std::vector<std::string> frames;
            std::optional<double> gas;
            bool stop = false;
            {
                std::lock_guard hold(m);
                frames.swap(incoming);
                stop = stopping;
                // Only the latest value is sent, at most once per period. With a 10 s period and
                // values at 0, 3 and 6 s, the first goes out at once, the 6 s value replaces the 3
                // s one, and it goes out at 10 s.
                if (total_gas && Clock::now() >= next_total_gas) {
                    gas = total_gas;
                    total_gas.reset();
                }
            }
            if (stop) break;
            const auto now = Clock::now();
            if (gas) {
                char text[32];
                std::snprintf(text, sizeof text, "%.4f", *gas);
                frames.push_back(wits0_frame({{140, text}}));
                next_total_gas = now + settings.total_gas_period;
            }
            // Reopening waits for the retry time set by the last failure.
            if (settings.tcp && listener < 0 && now >= listener_retry) open_listener();
            if (settings.serial && serial.fd < 0 && now >= serial_retry) open_serial();

            // The serial road keeps its queue while the port is closed: a replugged adapter
            // gets the latest frames. A TCP client gets what is sent while it is connected.
            for (const std::string& f : frames) {
                for (Road& c : clients) push(c, f);
                if (settings.serial) push(serial, f);
            }
            // A keep-alive goes only on an idle road with an empty queue, so it never delays data.
            for (Road& c : clients)
                if (c.queue.empty() && now - c.last_write >= settings.keep_alive)
                    push(c, wits0_keep_alive());
            if (serial.fd >= 0 && serial.queue.empty() &&
                now - serial.last_write >= settings.keep_alive)
                push(serial, wits0_keep_alive());

            for (auto it = clients.begin(); it != clients.end();) {
                // A client that fails a write is closed and loses its queue.
                if (!flush(*it)) {
                    ::close(it->fd);
                    it = clients.erase(it);
                } else {
                    ++it;
                }
            }
            // The serial road keeps its queue when the port fails.
            if (serial.fd >= 0 && !flush(serial)) close_serial(last_error);
            owner.clients_.store(static_cast<int>(clients.size()));

            std::vector<pollfd> fds;
            // The order (pipe, listener, clients in order, serial) is what the revents loop below
            // counts on.
            fds.push_back({wake_pipe[0], POLLIN, 0});
            if (listener >= 0) fds.push_back({listener, POLLIN, 0});
            for (const Road& c : clients)
                fds.push_back(
                    {c.fd, static_cast<short>(POLLIN | (c.queue.empty() ? 0 : POLLOUT)), 0});
            // Clients are always polled for POLLIN, to see them close; the serial port only when
            // it has something to write.
            if (serial.fd >= 0 && !serial.queue.empty()) fds.push_back({serial.fd, POLLOUT, 0});
            int timeout_ms = 1000;
            {
                std::lock_guard hold(m);
                if (total_gas) {
                    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                        next_total_gas - Clock::now());
                    // While a total-gas value waits, the poll ends when it is due, at most after a
                    // second.
                    timeout_ms = static_cast<int>(std::clamp<long long>(wait.count(), 0, 1000));
                }
            }
            ::poll(fds.data(), fds.size(), timeout_ms);
            char drain[256];
            // Empties the wake pipe so the next poll can sleep.
            while (::read(wake_pipe[0], drain, sizeof drain) > 0) {
            }
            std::size_t i = 1;
            if (listener >= 0) {
                if (fds[i].revents & POLLIN) accept_clients();
                ++i;
            }
            // Clients send nothing that matters: read and forget it; an end of stream or an
            // error closes the client.
            for (auto it = clients.begin(); it != clients.end() && i < fds.size(); ++i) {
                bool gone = (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
                if (fds[i].revents & POLLIN) {
                    char buf[512];
                    const ssize_t n = ::recv(it->fd, buf, sizeof buf, MSG_DONTWAIT);
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) gone = true;
                }
                if (gone) {
                    ::close(it->fd);
                    it = clients.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // On stop, frames still queued are not sent.
        for (Road& c : clients) ::close(c.fd);
        clients.clear();
        owner.clients_.store(0);
        if (listener >= 0) ::close(listener);
        owner.bound_port_.store(0);
        if (serial.fd >= 0) ::close(serial.fd);
    }

    Wits0Output& owner;
    // A copy made at construction: configure builds a new worker rather than changing this one.
    const Wits0Settings settings;
    int wake_pipe[2] = {-1, -1};
    std::mutex m;  // incoming, total_gas, stopping
    std::vector<std::string> incoming;
    std::optional<double> total_gas;
    bool stopping = false;
    std::thread thread;

    // The worker's own, touched by no other thread.
    int listener = -1;
    bool listener_failed = false;
    Clock::time_point listener_retry{};
    std::vector<Road> clients;
    // The serial road exists even when serial output is off; it is then never opened and gets no
    // frames.
    Road serial{-1, false, "порт", {}, 0, {}, false};
    bool serial_failed = false;
    Clock::time_point serial_retry{};
    int last_error = 0;
};

Wits0Output::Wits0Output(std::function<void(std::string)> report) : report_(std::move(report)) {}

Wits0Output::~Wits0Output() {
    stop();
}

void Wits0Output::stop() {
    std::unique_ptr<Worker> old;
    {
        std::lock_guard hold(mutex_);
        old = std::move(worker_);
    }
    // The worker is joined outside mutex_, so other calls are not held for it; they find no worker
    // and drop their data.
    old.reset();
}

void Wits0Output::configure(const Wits0Settings& settings) {
    std::unique_ptr<Worker> old;
    {
        std::lock_guard hold(mutex_);
        // Nothing changes when the settings are equal and a worker exists exactly when one is
        // wanted. A stop() followed by the same settings therefore starts a new worker.
        if (settings == settings_ && (worker_ != nullptr) == (settings.tcp || settings.serial))
            return;
        settings_ = settings;
        table_ = parse_wits0_items(settings.items);
        old = std::move(worker_);
    }
    old.reset();  // closes the old roads before the new ones take the port
    // Between the two locks no worker exists: frames posted then are dropped.
    std::lock_guard hold(mutex_);
    if (settings_.tcp || settings_.serial) worker_ = std::make_unique<Worker>(*this, settings_);
}

void Wits0Output::queue_frame(std::string frame) {
    std::lock_guard hold(mutex_);
    // Without a worker the frame is dropped.
    if (worker_) worker_->post(std::move(frame));
}

void Wits0Output::send_analysis(const std::vector<CalculatedGaz>& results, float depth,
                                std::int64_t unix_time) {
    Wits0ItemTable table;
    {
        std::lock_guard hold(mutex_);
        if (!worker_) return;
        // The table is copied so the frame is built without holding mutex_.
        table = table_;
    }
    queue_frame(wits0_frame(wits0_record12(results, depth, unix_time, table)));
}

void Wits0Output::send_total_gas(double percent) {
    // Non-finite values are never sent.
    if (!std::isfinite(percent)) return;
    std::lock_guard hold(mutex_);
    if (worker_) {
        worker_->set_total_gas(percent);
        worker_->wake();
    }
}

}  // namespace station
