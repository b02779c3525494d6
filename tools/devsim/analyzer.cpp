/*
 * Simulates the separate total-gas analyzer. open() creates either a raw, non-blocking
 * pseudo-terminal or a loopback TCP listener. start() launches run() on its own thread, and the
 * destructor stops and joins that thread before closing every descriptor. run() wakes on a fixed
 * schedule from the construction time and interpolates the scripted percentage with
 * profile_value(). It encodes one block per tick, applies the silence, stray-byte, corruption and
 * cut faults, and hands the bytes to send(). In TCP mode, serve_tcp_connections() runs between
 * ticks to open the delayed listener, perform scheduled drops and accept the newest client.
 */
#include "analyzer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "simulator.h"
#include "summ/measurement_block.h"

namespace devsim {

namespace {

// A fault "N@S" covers N consecutive block numbers, starting at the first block due at or after S
// seconds. The 1e-9 keeps an exact multiple from rounding up a block. For example, at_s 1.0 with
// interval 0.25 gives first = 4, and count 3 then matches blocks 4, 5 and 6.
bool in_window(const std::vector<FrameFault>& faults, long long block, double interval_s) {
    for (const FrameFault& f : faults) {
        const auto first = static_cast<long long>(std::ceil(f.at_s / interval_s - 1e-9));
        if (block >= first && block < first + f.count) return true;
    }
    return false;
}

}  // namespace

// Interpolates linearly between neighbouring points and holds the first value before the profile
// and the last value after it. With points (0, 0.1) and (10, 0.5), t = 5 gives 0.3. Two points at
// the same time make a step to the later value instead of dividing by zero. An empty profile reads
// as 0.
double profile_value(const std::vector<ProfilePoint>& profile, double t) {
    if (profile.empty()) return 0;
    if (t <= profile.front().t) return profile.front().value;
    for (std::size_t i = 1; i < profile.size(); ++i) {
        const ProfilePoint& a = profile[i - 1];
        const ProfilePoint& b = profile[i];
        if (t < b.t) {
            if (b.t <= a.t) return b.value;
            return a.value + (b.value - a.value) * (t - a.t) / (b.t - a.t);
        }
    }
    return profile.back().value;
}

Analyzer::Analyzer(const AnalyzerOptions& options) : o_(options), started_(Clock::now()) {}

// The thread is joined before any descriptor is closed, so run() never writes to a descriptor that
// has already been closed.
Analyzer::~Analyzer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : {master_, held_slave_, listener_, client_})
        if (fd >= 0) ::close(fd);
}

bool Analyzer::open() {
    if (o_.endpoint == AnalyzerOptions::Endpoint::pty) {
        // Raw mode passes block bytes through unchanged. CLOCAL and CREAD let the line work
        // without modem control.
        termios raw{};
        ::cfmakeraw(&raw);
        raw.c_cflag |= CLOCAL | CREAD;
        char name[256] = {};
        // The slave end stays open in held_slave_, so the pair persists even while no client has
        // the device path open.
        if (::openpty(&master_, &held_slave_, name, &raw, nullptr) != 0) {
            std::fprintf(stderr, "devsim: analyzer: no pseudo-terminal: %s\n",
                         std::strerror(errno));
            return false;
        }
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        ::fcntl(held_slave_, F_SETFD, FD_CLOEXEC);
        address_ = name;
        return true;
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never beyond this machine
    // A port of 0 lets the kernel choose one; getsockname then reads the actual port back for
    // address_.
    a.sin_port = htons(static_cast<std::uint16_t>(o_.tcp_port));
    socklen_t len = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        std::fprintf(stderr, "devsim: analyzer: cannot bind 127.0.0.1:%d: %s\n", o_.tcp_port,
                     std::strerror(errno));
        return false;
    }
    address_ = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    // A bound port that does not listen refuses connections: that is the refusing bridge.
    if (o_.refuse_s <= 0) {
        ::listen(listener_, 4);
        listening_ = true;
    }
    return true;
}

void Analyzer::start() {
    thread_ = std::thread([this] { run(); });
}

bool Analyzer::alive() const {
    return !stop_ && !stop_requested;
}

void Analyzer::serve_tcp_connections(double t) {
    // With --mmv-refuse S, listen() is first called here once S seconds have passed, so connection
    // attempts before then are refused.
    if (!listening_ && t >= o_.refuse_s) {
        ::listen(listener_, 4);
        listening_ = true;
        std::fprintf(stderr, "devsim: analyzer: bridge listens from %.1f s\n", t);
    }
    // Drop times are sorted by parse_options and are consumed one per call, in order. A drop that
    // falls due with no client connected is still used up.
    if (drops_done_ < o_.drop_at_s.size() && t >= o_.drop_at_s[drops_done_]) {
        ++drops_done_;
        if (client_ >= 0) {
            ::close(client_);
            client_ = -1;
            std::fprintf(stderr, "devsim: analyzer: bridge drops its connection at %.1f s\n", t);
        }
    }
    if (!listening_) return;
    for (;;) {
        const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0) break;
        // A new connection takes the line over, as with a bridge that serves one client.
        if (client_ >= 0) ::close(client_);
        client_ = c;
        std::fprintf(stderr, "devsim: analyzer: bridge connection at %.1f s\n", t);
    }
}

bool Analyzer::send(const std::uint8_t* data, std::size_t n) {
    const int fd = o_.endpoint == AnalyzerOptions::Endpoint::pty ? master_ : client_;
    if (fd < 0) return false;
    // A line nobody reads fills up: the bytes are lost, as on a real serial line.
    const ssize_t r = o_.endpoint == AnalyzerOptions::Endpoint::pty
                          ? ::write(fd, data, n)
                          : ::send(fd, data, n, MSG_NOSIGNAL);
    // EAGAIN only means a full socket buffer, so the client is kept. Any other TCP error closes
    // the client so a later accept can replace it. MSG_NOSIGNAL keeps a vanished peer from raising
    // SIGPIPE.
    if (r < 0 && errno != EAGAIN && o_.endpoint == AnalyzerOptions::Endpoint::tcp) {
        ::close(client_);
        client_ = -1;
    }
    return r == static_cast<ssize_t>(n);
}

void Analyzer::run() {
    long long index = 0;
    std::uint8_t counter = 0;
    std::uint32_t noise = 12345;
    bool silent_logged = false;
    while (alive()) {
        // Due times come from the start time rather than from the last send, so a late wake-up
        // does not shift the blocks that follow it. Waiting polls in 5 ms steps so TCP events are
        // still served between blocks.
        const auto due = started_ + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(index * o_.interval_s));
        while (alive() && Clock::now() < due) {
            const double t = std::chrono::duration<double>(Clock::now() - started_).count();
            if (o_.endpoint == AnalyzerOptions::Endpoint::tcp) serve_tcp_connections(t);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!alive()) break;
        const double t = std::chrono::duration<double>(Clock::now() - started_).count();
        if (o_.endpoint == AnalyzerOptions::Endpoint::tcp) serve_tcp_connections(t);
        // The block number advances even during silence, so fault windows stay tied to wall time.
        // The block counter only advances for blocks that are actually sent.
        const long long block_no = index++;

        const bool silent = o_.silence_at_s && t >= *o_.silence_at_s &&
                            (o_.silence_s <= 0 || t < *o_.silence_at_s + o_.silence_s);
        if (silent) {
            if (!silent_logged) std::fprintf(stderr, "devsim: analyzer: silent from %.1f s\n", t);
            silent_logged = true;
            continue;
        }
        silent_logged = false;

        const double percent = profile_value(o_.profile, t);
        // The reading is scaled so that percent equal to coeff gives 8192; for example, 0.1 % with
        // coeff 0.1 gives 8192, and 0.2 % gives 16384. A coeff of 0 or less sends 0.
        const double raw = o_.coeff > 0 ? percent / o_.coeff * 8192.0 : 0.0;
        auto block = summ::encode_block(counter++, summ::scale_reading(std::llround(raw)));
        std::vector<std::uint8_t> bytes;
        // Noise comes from a linear congruential generator that carries across blocks, and every
        // third stray byte is 'M'.
        for (int i = 0; i < o_.stray; ++i) {
            noise = noise * 1103515245u + 12345u;
            bytes.push_back(i % 3 == 0 ? 'M' : static_cast<std::uint8_t>(noise >> 24));
        }
        std::size_t size = block.size();
        if (in_window(o_.corrupt, block_no, o_.interval_s)) block[10] ^= 0x21;  // sum breaks
        // A cut block sends only its first half, so the receiver sees a truncated block followed
        // by the next one.
        if (in_window(o_.cut, block_no, o_.interval_s)) size = block.size() / 2;
        bytes.insert(bytes.end(), block.begin(), block.begin() + static_cast<long>(size));
        send(bytes.data(), bytes.size());
    }
}

}  // namespace devsim
