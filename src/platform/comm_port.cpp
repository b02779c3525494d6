/*
 * Turns port names, mode texts and bridge names into device paths, termios settings and addresses.
 * CancelPipe and wait_fd let every blocking wait poll the descriptor together with a pipe that
 * another thread can write to. SerialPort opens a non-blocking tty and builds its time-outs from
 * poll. CommPort holds either a SerialPort sharing CommPort's cancel pipe, or a TCP socket to a
 * bridge. The socket is connected lazily before reads and writes and dropped on failure, so the
 * next call reconnects. A failed serial read pauses, then reopens the port with the remembered
 * name and settings.
 */
#include "platform/comm_port.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <thread>
#include <vector>

#include "lib/beep.h"

namespace commport {

namespace {

using Clock = std::chrono::steady_clock;

// Indexed by control_text's parity index and CommPort::setup's parity code.
constexpr const char* parity_letters[] = {"n", "o", "e", "m", "s"};
constexpr const char* stop_texts[] = {"1", "1.5", "2"};

struct SpeedEntry {
    int baud;
    speed_t code;
};
// parse_mode_text refuses any baud rate not listed here, for example 14400.
constexpr SpeedEntry speeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

std::optional<speed_t> speed_code(int baud) {
    for (const SpeedEntry& e : speeds)
        if (e.baud == baud) return e.code;
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The whole text must parse. "12a", "" or a value beyond int give nothing. A leading '-' is
// accepted by from_chars, so callers check the range.
std::optional<int> whole_number(std::string_view s) {
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

// Clamped at 0 once the deadline has passed, so poll never receives a negative time-out, which
// would wait without end.
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

}  // namespace

// ---------------------------------------------------------------------------------------

std::string device_path(const std::string& name) {
    if (!name.empty() && name.front() == '/') return name;
    if (name.size() > 3 && (name[0] == 'C' || name[0] == 'c') &&
        (name[1] == 'O' || name[1] == 'o') && (name[2] == 'M' || name[2] == 'm')) {
        // "COM3" gives n = 3 and so "/dev/ttyS2". "COM0" or "COMx" fall through to "/dev/COM0" or
        // "/dev/COMx".
        if (auto n = whole_number(std::string_view(name).substr(3)); n && *n >= 1)
            return "/dev/ttyS" + std::to_string(*n - 1);
    }
    return "/dev/" + name;
}

// For example, (9600, 2, 1) gives "9600,e,8,1.5".
std::string control_text(int speed, int parity_index, int stop_index) {
    const char* parity =
        (parity_index >= 0 && parity_index <= 4) ? parity_letters[parity_index] : "n";
    const char* stop = (stop_index >= 0 && stop_index <= 2) ? stop_texts[stop_index] : "1";
    return std::to_string(speed) + "," + parity + ",8," + stop;
}

std::optional<LineMode> parse_mode_text(std::string_view text) {
    std::vector<std::string_view> fields;
    // Splits at every comma, so "9600,n,8,1," yields five fields and is refused. An empty text
    // yields one field.
    while (true) {
        auto comma = text.find(',');
        fields.push_back(trim(text.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (fields.size() != 4) return std::nullopt;
    LineMode m;
    auto speed = whole_number(fields[0]);
    if (!speed || !speed_code(*speed)) return std::nullopt;
    m.speed = *speed;
    if (fields[1].size() != 1) return std::nullopt;
    // " N " is trimmed and lower-cased to 'n'. Anything longer than one letter was already
    // refused.
    m.parity = static_cast<char>(std::tolower(static_cast<unsigned char>(fields[1][0])));
    if (std::string_view("noems").find(m.parity) == std::string_view::npos) return std::nullopt;
    auto bits = whole_number(fields[2]);
    if (!bits || *bits < 5 || *bits > 8) return std::nullopt;
    m.data_bits = *bits;
    // The stop-bit text is compared exactly, so "1.0" or "2.0" are refused.
    if (fields[3] == "1")
        m.stop_tenths = 10;
    else if (fields[3] == "1.5")
        m.stop_tenths = 15;
    else if (fields[3] == "2")
        m.stop_tenths = 20;
    else
        return std::nullopt;
    return m;
}

BridgeAddress parse_bridge_name(const std::string& name) {
    BridgeAddress a;
    auto colon = name.find(':');
    a.host = name.substr(0, colon);
    if (colon != std::string::npos) {
        auto n = whole_number(std::string_view(name).substr(colon + 1));
        if (n && *n >= 1 && *n <= 65535) a.port = *n;
    }
    return a;
}

bool make_line_termios(std::string_view mode_text, termios& t) {
    auto mode = parse_mode_text(mode_text);
    // Parsed first, so t is left as it was when the text is refused.
    if (!mode) return false;
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // Every width, parity, stop and flow-control bit from tcgetattr is cleared before the mode's
    // own are set. CommPort::setup therefore adds CRTSCTS only after apply_mode.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    switch (mode->data_bits) {
        case 5:
            t.c_cflag |= CS5;
            break;
        case 6:
            t.c_cflag |= CS6;
            break;
        case 7:
            t.c_cflag |= CS7;
            break;
        default:
            t.c_cflag |= CS8;
            break;
    }
    switch (mode->parity) {
        case 'o':
            t.c_cflag |= PARENB | PARODD;
            break;
        case 'e':
            t.c_cflag |= PARENB;
            break;
        // With CMSPAR the parity bit is fixed: 1 when PARODD is set (mark), 0 without it (space).
        case 'm':
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case 's':
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    // termios has no 1.5 stop bits; the line gets 2, which a receiver expecting 1.5 accepts.
    if (mode->stop_tenths > 10) t.c_cflag |= CSTOPB;
    t.c_iflag |= INPCK;
    // With no minimum count and no time, a read returns at once; all waiting is done by poll.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    // speed_code has a value here, because parse_mode_text accepted only speeds from the table.
    const speed_t code = *speed_code(mode->speed);
    ::cfsetispeed(&t, code);
    ::cfsetospeed(&t, code);
    return true;
}

// ---------------------------------------------------------------------------------------

CancelPipe::CancelPipe() {
    // Without a pipe, raised() still works but nothing can wake a poll. wait_fd then polls only
    // the port, and SerialPort::pause sleeps out its full time.
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
}

CancelPipe::~CancelPipe() {
    for (int fd : fds_)
        if (fd >= 0) ::close(fd);
}

void CancelPipe::raise() {
    // The flag is set before the byte is written, so a waiter woken by the byte always finds it
    // raised. A write refused on a full pipe still leaves the pipe readable.
    raised_.store(true);
    if (fds_[1] >= 0) {
        const char b = 1;
        [[maybe_unused]] auto r = ::write(fds_[1], &b, 1);
    }
}

void CancelPipe::clear() {
    raised_.store(false);
    char buf[64];
    // Drains until the non-blocking read finds nothing, so later polls are not woken by an old
    // cancel.
    if (fds_[0] >= 0)
        while (::read(fds_[0], buf, sizeof buf) > 0) {
        }
}

WaitResult wait_fd(int fd, short events, int timeout_ms, const CancelPipe& cancel) {
    // One deadline covers the whole wait; after EINTR, poll gets only the time that is left. A
    // negative time-out counts as 0.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));
    for (;;) {
        if (cancel.raised()) return WaitResult::failed;
        pollfd p[2] = {{fd, events, 0}, {cancel.fd(), POLLIN, 0}};
        const int n = ::poll(p, cancel.fd() >= 0 ? 2 : 1, remaining_ms(deadline));
        if (n < 0) {
            if (errno == EINTR) continue;
            return WaitResult::failed;
        }
        // Checked again after poll, so a cancel wins over data that is ready.
        if (cancel.raised()) return WaitResult::failed;
        if (n == 0) return WaitResult::timeout;
        // Tested before the error bits, so a line that hung up with bytes still buffered reports
        // ready, and those bytes can be read.
        if (p[0].revents & events) return WaitResult::ready;
        if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return WaitResult::failed;
        // Woken without the wanted event and without an error: poll again for the rest of the
        // time.
        if (remaining_ms(deadline) == 0) return WaitResult::timeout;
    }
}

// ---------------------------------------------------------------------------------------

SerialPort::~SerialPort() {
    close();
}

bool SerialPort::open(const std::string& name) {
    if (fd_ >= 0) return false;
    // A shared pipe is left as its owner set it. A cancel raised before the port existed stays in
    // force.
    if (!shared_cancel_) cancel_.clear();
    const std::string path = device_path(name);
    // Non-blocking: every wait goes through poll with the line's time-outs.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    // Any non-terminal is refused with errno ENOTTY, for the caller to read.
    if (!::isatty(fd)) {
        ::close(fd);
        errno = ENOTTY;
        return false;
    }
    // Not shared: a second opener gets EBUSY while we hold the line.
    ::ioctl(fd, TIOCEXCL);
    // Binary-clean at once, at the speed the system had: a mode text that is later refused
    // must not leave an echoing, line-editing terminal under the frame reader.
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        ::tcsetattr(fd, TCSANOW, &t);
    }
    // What the driver kept from before this opening is no answer to anything we send now.
    ::tcflush(fd, TCIOFLUSH);
    fd_ = fd;
    path_ = path;
    return true;
}

bool SerialPort::apply_mode(std::string_view mode_text) {
    if (fd_ < 0) return false;
    termios t{};
    // Starts from the driver's current settings, so fields make_line_termios leaves alone are
    // kept.
    if (::tcgetattr(fd_, &t) != 0) return false;
    if (!make_line_termios(mode_text, t)) return false;
    return ::tcsetattr(fd_, TCSANOW, &t) == 0;
}

void SerialPort::set_timeouts(int interval_ms, int total_ms) {
    // Negative values become 0, and wait_fd then returns at once.
    interval_ms_ = std::max(0, interval_ms);
    total_ms_ = std::max(0, total_ms);
}

bool SerialPort::raise_rts() {
    if (fd_ < 0) return false;
    int bits = TIOCM_RTS;
    return ::ioctl(fd_, TIOCMBIS, &bits) == 0;
}

// With n = 10, total 1000 and interval 50: the first byte may take up to 1000 ms. If 4 bytes
// arrive and the line then stays quiet for 50 ms, 4 is returned. A cancel or failure after some
// bytes returns those bytes; -1 comes only when none arrived.
std::ptrdiff_t SerialPort::read(std::uint8_t* buffer, std::size_t n) {
    if (fd_ < 0) return -1;
    std::size_t got = 0;
    while (got < n) {
        const WaitResult w = wait_fd(fd_, POLLIN, got == 0 ? total_ms_ : interval_ms_, canceller());
        if (w == WaitResult::timeout) break;
        if (w == WaitResult::failed) return got > 0 ? static_cast<std::ptrdiff_t>(got) : -1;
        const ssize_t r = ::read(fd_, buffer + got, n - got);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
        } else if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        } else {
            // 0 or an error: the line hung up (a pseudo-terminal whose master went away,
            // an unplugged adapter).
            return got > 0 ? static_cast<std::ptrdiff_t>(got) : -1;
        }
    }
    return static_cast<std::ptrdiff_t>(got);
}

std::ptrdiff_t SerialPort::read_available(std::uint8_t* buffer, std::size_t n, int wait_ms) {
    // n = 0 on an open port reads nothing and returns 0.
    if (fd_ < 0 || n == 0) return fd_ < 0 ? -1 : 0;
    bool waited = false;
    for (;;) {
        if (canceller().raised()) return -1;
        // Try first, and poll only when nothing is there. A raw line (no minimum count, no
        // time) reads as 0 bytes when it holds nothing, like EAGAIN; once poll has said there
        // is something, 0 is the hang-up, as for read().
        const ssize_t r = ::read(fd_, buffer, n);
        if (r > 0) return static_cast<std::ptrdiff_t>(r);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN) return -1;  // hung up, unplugged
        // After a poll said readable, 0 bytes means a hang-up (-1). EAGAIN after the wait gives 0.
        if (waited) return r == 0 ? -1 : 0;
        const WaitResult w = wait_fd(fd_, POLLIN, wait_ms, canceller());
        if (w == WaitResult::timeout) return 0;
        if (w == WaitResult::failed) return -1;
        waited = true;
    }
}

bool SerialPort::pause(int ms) {
    const CancelPipe& cancel = canceller();
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, ms));
    for (;;) {
        if (cancel.raised()) return false;
        const int left = remaining_ms(deadline);
        if (left == 0) return true;
        if (cancel.fd() < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(left));
            continue;
        }
        pollfd p{cancel.fd(), POLLIN, 0};
        // A byte on the pipe cuts the poll short, and the loop then sees the flag. Without a
        // cancel, the loop runs until the deadline.
        if (::poll(&p, 1, left) < 0 && errno != EINTR) return !cancel.raised();
    }
}

bool SerialPort::write(const std::uint8_t* data, std::size_t n) {
    if (fd_ < 0) return false;
    // One write_ms_ deadline covers the whole buffer, not each chunk. When it passes, or on a
    // cancel, the result is false with part of the data already sent.
    const auto deadline = Clock::now() + std::chrono::milliseconds(write_ms_);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::write(fd_, data + done, n - done);
        if (r > 0) {
            done += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN) return false;
        if (wait_fd(fd_, POLLOUT, remaining_ms(deadline), canceller()) != WaitResult::ready)
            return false;
    }
    return true;
}

void SerialPort::flush() {
    if (fd_ < 0) return;
    // tcdrain could wait for ever on a stalled line; poll the output queue instead.
    const auto deadline = Clock::now() + std::chrono::milliseconds(write_ms_);
    for (;;) {
        int pending = 0;
        // Returns without telling the caller: when the queue is empty, when the ioctl fails, at
        // the deadline, or on a cancel.
        if (::ioctl(fd_, TIOCOUTQ, &pending) != 0 || pending <= 0) return;
        if (Clock::now() >= deadline || canceller().raised()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void SerialPort::close() {
    if (fd_ < 0) return;
    // Leave exclusive mode, or a device that keeps the line open on the other side (a
    // simulator holding both ends) would refuse our next open.
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
}

std::unique_ptr<SerialPort> open_device_port(const std::string& name, int speed, int parity_index,
                                             int stop_index, CancelPipe* shared_cancel) {
    auto port = std::make_unique<SerialPort>(shared_cancel);
    if (!port->open(name)) return nullptr;
    // The mode text always has 8 data bits. The results of apply_mode and raise_rts are dropped.
    port->apply_mode(control_text(speed, parity_index, stop_index));
    port->set_timeouts(device_timeout_ms, device_timeout_ms);
    port->raise_rts();
    return port;
}

// ---------------------------------------------------------------------------------------

CommPort::~CommPort() {
    close_port();
}

bool CommPort::is_open() const {
    // A bridge counts as open even while no socket is connected.
    return bridge_ || (serial_ && serial_->is_open());
}

bool CommPort::open(const std::string& name) {
    if (is_open()) return false;
    // Clears the cancel for a new session; reopen() goes through open_name and leaves the cancel
    // as it is.
    cancel_.clear();
    return open_name(name);
}

bool CommPort::open_name(const std::string& name) {
    // Any ':' makes it a bridge, even in a path. The result of connect_bridge is ignored and open
    // still returns true.
    if (name.find(':') != std::string::npos) {
        lib::beep(500, 200);
        address_ = parse_bridge_name(name);
        bridge_ = true;
        name_ = name;
        connect_bridge();
        return true;
    }
    // Given &cancel_, so CommPort::cancel also cuts short the serial port's waits.
    auto port = std::make_unique<SerialPort>(&cancel_);
    if (!port->open(name)) return false;
    serial_ = std::move(port);
    name_ = name;
    return true;
}

bool CommPort::setup(int speed, int parity_code, int timeout_ms, int /*queue_size*/,
                     bool handshake) {
    // A bridge records no speed or parity and changes nothing.
    if (bridge_) return true;
    if (!serial_ || !serial_->is_open()) return false;
    speed_ = speed;
    parity_code_ = parity_code;
    if (parity_code < 0 || parity_code > 4) return false;
    // Always 8 data bits and 1 stop bit, whatever parity code is given.
    const std::string text = std::to_string(speed) + "," + parity_letters[parity_code] + ",8,1";
    if (!serial_->apply_mode(text)) return false;
    if (handshake) {
        termios t{};
        if (::tcgetattr(serial_->fd(), &t) == 0) {
            t.c_cflag |= CRTSCTS;
            ::tcsetattr(serial_->fd(), TCSANOW, &t);
        }
    }
    serial_->set_timeouts(timeout_ms, timeout_ms);
    return true;
}

bool CommPort::close_port() {
    if (!is_open()) return false;
    drop_stream();
    bridge_ = false;
    // name_, speed_ and parity_code_ survive, for reopen().
    serial_.reset();
    return true;
}

bool CommPort::reopen() {
    // Copied first, because open_name writes name_ again.
    const std::string name = name_;
    close_port();
    if (!open_name(name)) return false;
    // Set up as before, but with reopen_timeout_ms and without hardware handshake.
    return setup(speed_, parity_code_, reopen_timeout_ms, -1, false);
}

bool CommPort::pause(int ms) {
    // Returns false when cancelled meanwhile.
    pollfd p{cancel_.fd(), POLLIN, 0};
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    // Returns false at once when a cancel is already raised; the pipe byte ends the poll early.
    while (!cancel_.raised()) {
        const int left = remaining_ms(deadline);
        if (left == 0) return true;
        ::poll(&p, cancel_.fd() >= 0 ? 1 : 0, left);
    }
    return false;
}

void CommPort::drop_stream() {
    if (sock_ >= 0) ::close(sock_);
    sock_ = -1;
}

bool CommPort::connect_bridge() {
    if (sock_ >= 0) return true;
    // Every connection, the first one included, is preceded by this pause. A read after a dropped
    // stream therefore waits about a second before it reconnects.
    if (!pause(reconnect_pause_ms)) return false;
    // A host whose first '.' stands at the 2nd, 3rd or 4th character is a numeric address.
    const auto dot = address_.host.find('.');
    const bool numeric = dot != std::string::npos && dot >= 1 && dot <= 3;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICHOST makes getaddrinfo parse the text as an address, with no name lookup.
    hints.ai_flags = numeric ? AI_NUMERICHOST : 0;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(address_.port);
    if (::getaddrinfo(address_.host.c_str(), service.c_str(), &hints, &list) != 0) return false;
    for (addrinfo* a = list; a; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        // On a non-blocking socket, connect usually returns EINPROGRESS. Once the socket is
        // writable, SO_ERROR says whether the connection succeeded.
        bool ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        if (!ok && errno == EINPROGRESS &&
            wait_fd(fd, POLLOUT, connect_timeout_ms, cancel_) == WaitResult::ready) {
            int err = 0;
            socklen_t len = sizeof err;
            ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
        if (ok) {
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            sock_ = fd;
            break;
        }
        ::close(fd);
        // A cancel stops the loop over the remaining addresses.
        if (cancel_.raised()) break;
    }
    ::freeaddrinfo(list);
    return sock_ >= 0;
}

bool CommPort::read(std::uint8_t* buffer, std::size_t n, std::size_t& count) {
    count = 0;
    // Both are reset on every call; callers read timed_out only after this read.
    timed_out = false;
    if (serial_) {
        const std::ptrdiff_t r = serial_->read(buffer, n);
        if (r < 0) {
            // A failed read: the adapter may have gone and come back; try it afresh.
            if (pause(500)) reopen();
            return false;
        }
        count = static_cast<std::size_t>(r);
        // A serial read that comes back short still succeeds, but sets timed_out.
        timed_out = count < n;
        return true;
    }
    if (!bridge_) return false;
    // A failed connection returns false with timed_out left false.
    if (!connect_bridge()) return false;
    while (count < n) {
        // Each chunk gets up to connect_timeout_ms. A time-out keeps the socket and returns false,
        // with count holding the bytes received so far.
        const WaitResult w = wait_fd(sock_, POLLIN, connect_timeout_ms, cancel_);
        if (w == WaitResult::timeout) {
            timed_out = true;
            return false;
        }
        if (w == WaitResult::failed) {
            // Dropping the socket makes the next read or write reconnect, after the pause.
            drop_stream();
            return false;
        }
        const ssize_t r = ::recv(sock_, buffer + count, n - count, 0);
        if (r > 0) {
            count += static_cast<std::size_t>(r);
        } else if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        } else {
            drop_stream();  // the bridge closed the connection or it broke
            return false;
        }
    }
    return true;
}

// For "OK", one byte is read and compared for 'O', then one for 'K'. Bytes already read are
// consumed, even when a later one does not match.
bool CommPort::wait_for(std::string_view text) {
    for (char c : text) {
        std::uint8_t b = 0;
        std::size_t count = 0;
        if (!read(&b, 1, count)) return false;
        if (count == 0) {
            timed_out = true;
            return false;
        }
        if (b != static_cast<std::uint8_t>(c)) return false;
    }
    return true;
}

std::ptrdiff_t CommPort::read(std::uint8_t* buffer, std::size_t n) {
    std::size_t count = 0;
    if (read(buffer, n, count)) return static_cast<std::ptrdiff_t>(count);
    // A bridge time-out reports the bytes received so far, 0 when none. Any other failure, serial
    // or bridge, is -1.
    if (bridge_ && timed_out) return static_cast<std::ptrdiff_t>(count);
    return -1;
}

bool CommPort::write(const std::uint8_t* data, std::size_t n) {
    if (serial_) return serial_->write(data, n);
    if (!bridge_ || !connect_bridge()) return false;
    std::size_t done = 0;
    while (done < n) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error, without SIGPIPE, and the socket is
        // then dropped.
        const ssize_t r = ::send(sock_, data + done, n - done, MSG_NOSIGNAL);
        if (r > 0) {
            done += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno == EAGAIN &&
            wait_fd(sock_, POLLOUT, connect_timeout_ms, cancel_) == WaitResult::ready)
            continue;
        drop_stream();
        return false;
    }
    return true;
}

void CommPort::flush() {
    // A bridge has nothing to drain.
    if (serial_) serial_->flush();
}

void CommPort::cancel() {
    // Cuts short serial waits, bridge connects, stream reads and writes, and pause(). It stays
    // raised until the next open().
    cancel_.raise();
}

}  // namespace commport
