// The acquisition: device frames decoded and turned into chromatogram points, against the
// serial line's 480 frames a second (19200 baud, 4-byte frames), beside a floor measured in the
// same run (one plain pass over the same bytes); and the CPU share of a whole acquisition run
// over a pseudo-terminal at the device's 400 frames a second beside a plain and a batched reader
// of the same stream.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>
#include <vector>

#include "lib/lock.h"
#include "lib/mess_caller.h"
#include "link/device_protocol.h"
#include "link/tavro.h"
#include "link/tavro_thread.h"
#include "settings/configuration.h"

namespace {

constexpr int frames_per_batch = 400 * 60;  // one minute of the device's stream

std::vector<std::uint8_t> stream_bytes() {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(frames_per_batch * 4);
    for (int i = 0; i < frames_per_batch; ++i) {
        const auto reading = static_cast<std::int32_t>(2000 + 1500 * std::sin(i * 0.001));
        const auto f = devproto::encode_short_frame(0, static_cast<std::uint8_t>(i & 0x7F),
                                                    i % 4 == 0 ? 1 : 0, reading);
        bytes.insert(bytes.end(), f.begin(), f.end());
    }
    return bytes;
}

// Decoding and point building as the acquisition thread does them (without the port).
void BM_FramesToPoints(benchmark::State& state) {
    const auto bytes = stream_bytes();
    devproto::FrameSettings fs;
    AcquisitionSettings settings;
    long long points = 0;
    for (auto _ : state) {
        PointBuilder builder(settings);
        for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
            devproto::DecodedFrame decoded;
            std::span<const std::uint8_t, 4> frame(bytes.data() + at, 4);
            devproto::decode_short_frame(frame, fs, decoded);
            AcqFrame f;
            f.counter = decoded.counter;
            f.values = decoded.values;
            builder.feed(f, [&](const CurvePoint& p) {
                benchmark::DoNotOptimize(p);
                ++points;
            });
        }
    }
    state.SetItemsProcessed(state.iterations() * frames_per_batch);
    state.counters["points"] =
        benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
    state.counters["x_line_rate"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frames_per_batch / 480.0,
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FramesToPoints)->Unit(benchmark::kMillisecond);

// The floor: one plain pass over the same bytes.
void BM_FloorPlainPass(benchmark::State& state) {
    const auto bytes = stream_bytes();
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4)
            sum += bytes[at] ^ (bytes[at + 2] << 7 | bytes[at + 3]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * frames_per_batch);
}
BENCHMARK(BM_FloorPlainPass)->Unit(benchmark::kMillisecond);

// CPU time (user + system) of every thread of this process, in seconds.
double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto sec = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6;
    };
    return sec(u.ru_utime) + sec(u.ru_stime);
}

// The device in a child process (its CPU is not ours): on the master side of a pty, optionally
// waits for the 9-byte program and answers "OK", then streams 400 four-byte frames a second for
// `seconds` and ends the cycle.
pid_t spawn_device(int master, int slave, int seconds, bool answer) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    ::close(slave);
    if (answer) {
        std::uint8_t program[9];
        std::size_t got = 0;
        while (got < sizeof program) {
            const ssize_t n = ::read(master, program + got, sizeof program - got);
            if (n <= 0) _exit(1);
            got += static_cast<std::size_t>(n);
        }
        (void)!::write(master, "OK", 2);
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 400 * seconds; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(2500LL * i));
        const auto f = devproto::encode_short_frame(
            0, static_cast<std::uint8_t>(i & 0x7F), 0,
            static_cast<std::int32_t>(2000 + 1500 * std::sin(i * 0.01)));
        (void)!::write(master, f.data(), f.size());
    }
    const auto end = devproto::short_end_frame();
    (void)!::write(master, end.data(), end.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    _exit(0);
}

struct Pty {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    Pty() {
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&master, &slave, name, &raw, nullptr) != 0) master = slave = -1;
    }
    ~Pty() {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
};

struct Share {
    double cpu = 0;
    double wall = 0;
    long long bytes = 0;
    double percent() const { return wall > 0 ? 100.0 * cpu / wall : 0; }
};

// The program's acquisition: the link over the pty (handshake, batched reading, points posted to
// the main thread), with a main loop that drains the queue every 40 ms as the tick does.
Share acquisition_share(int seconds, long long& points, int& status) {
    Pty pty;
    if (pty.master < 0) return {};
    const pid_t device = spawn_device(pty.master, pty.slave, seconds, true);
    Configuration config;
    lib::lock_object lock;
    lib::MessCaller calls;
    Tavro link(config, lock, calls);
    link.set_port(pty.name, 19200, 0, 0);
    link.program = {2, 23, 30, 35, 55, 70, 120, 0, 0};

    Share share;
    const double cpu0 = process_cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    link.start_analysis();
    while (!link.idle()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        calls.process_pending();
    }
    share.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    share.cpu = process_cpu_seconds() - cpu0;
    points = link.point_count();
    status = link.link_status();
    waitpid(device, nullptr, 0);
    return share;
}

// A plain reader of the same stream: wakes for whatever the line brings and reads it.
// A batched reader: sleeps 100 ms, then reads what has gathered in one call.
Share reader_share(int seconds, int batch_ms) {
    Pty pty;
    if (pty.master < 0) return {};
    const int fd = pty.slave;
    const pid_t device = spawn_device(pty.master, pty.slave, seconds, false);
    Share share;
    const double cpu0 = process_cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    std::thread reader([&] {
        std::uint8_t buffer[4096];
        bool ended = false;
        while (!ended) {
            if (batch_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(batch_ms));
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) break;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            share.bytes += n;
            for (ssize_t i = 0; i + 3 < n; ++i)
                if ((buffer[i] & buffer[i + 1] & buffer[i + 2] & buffer[i + 3]) == 0xFF)
                    ended = true;
        }
    });
    reader.join();
    share.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    share.cpu = process_cpu_seconds() - cpu0;
    waitpid(device, nullptr, 0);
    return share;
}

// The main loop alone: it wakes every 40 ms whether or not an analysis runs, so its share is
// the program's and not the acquisition's.
Share tick_loop_share(int seconds) {
    lib::MessCaller calls;
    Share share;
    const double cpu0 = process_cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    for (int i = 0; i < seconds * 25; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        calls.process_pending();
    }
    share.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    share.cpu = process_cpu_seconds() - cpu0;
    return share;
}

// The benchmark of record for the acquisition's cost: the CPU share (user + system, all threads
// of the process) of a whole acquisition run over a real pty at the device's 400 frames a
// second, beside floors measured in the same run over the same stream: a plain reader that reads
// as bytes come, a reader that collects every 100 ms, and the 40 ms main loop without a run.
void BM_AcquisitionCpuShareOverPty(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    for (auto _ : state) {
        long long points = 0;
        int status = 0;
        const Share acquisition = acquisition_share(seconds, points, status);
        const Share plain = reader_share(seconds, 0);
        const Share batched = reader_share(seconds, 100);
        const Share ticks = tick_loop_share(seconds);
        if (acquisition.wall == 0 || plain.wall == 0) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        state.SetIterationTime(acquisition.wall);
        state.counters["acq_percent"] = acquisition.percent();
        state.counters["plain_reader_percent"] = plain.percent();
        state.counters["batched_reader_percent"] = batched.percent();
        state.counters["acq_over_plain"] = acquisition.percent() / plain.percent();
        state.counters["acq_over_batched"] =
            batched.percent() > 0 ? acquisition.percent() / batched.percent() : 0;
        // The acquisition's own share: the run less the 40 ms loop that ticks anyway.
        const double own = acquisition.percent() - ticks.percent();
        state.counters["tick_loop_percent"] = ticks.percent();
        state.counters["acq_less_ticks_percent"] = own;
        state.counters["own_over_batched"] = batched.percent() > 0 ? own / batched.percent() : 0;
        state.counters["points"] = static_cast<double>(points);
        state.counters["status"] = status;
    }
}
BENCHMARK(BM_AcquisitionCpuShareOverPty)
    ->Arg(20)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
