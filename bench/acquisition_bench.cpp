// The acquisition: device frames decoded and turned into chromatogram points, against the
// serial line's 480 frames a second (19200 baud, 4-byte frames), beside a floor measured in the
// same run (one plain pass over the same bytes); and the CPU share of a whole acquisition run
// over a pseudo-terminal at the device's 400 frames a second.

#include <benchmark/benchmark.h>
#include <pty.h>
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

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// A whole run over a pty: a child process plays the device (answers the program, streams
// 400 frames a second, ends the cycle), this process runs the link's acquisition thread and
// drains its points every 40 ms as the main loop does. Reports this process's CPU time over
// the wall time of the run.
void BM_AcquisitionCpuShareOverPty(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    for (auto _ : state) {
        int master = -1, slave = -1;
        char name[256] = {};
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        const pid_t device = fork();
        if (device == 0) {
            ::close(slave);
            std::uint8_t program[9];
            std::size_t got = 0;
            while (got < sizeof program) {
                const ssize_t n = ::read(master, program + got, sizeof program - got);
                if (n <= 0) _exit(1);
                got += static_cast<std::size_t>(n);
            }
            (void)!::write(master, "OK", 2);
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
        Configuration config;
        config.port_name = name;
        lib::lock_object lock;
        lib::MessCaller calls;
        Tavro link(config, lock, calls);
        link.set_port(config.port_name, 19200, 0, 0);
        link.program = {2, 23, 30, 35, 55, 70, 120, 0, 0};

        const double cpu0 = process_cpu_seconds();
        const auto wall0 = std::chrono::steady_clock::now();
        if (!link.start_analysis()) {
            state.SkipWithError("the device did not start");
        } else {
            while (!link.idle()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                calls.process_pending();
            }
        }
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        const double cpu = process_cpu_seconds() - cpu0;
        state.SetIterationTime(wall);
        state.counters["cpu_share_percent"] = 100.0 * cpu / wall;
        state.counters["points"] = link.point_count();
        state.counters["status"] = link.link_status();
        ::close(slave);
        ::close(master);
        waitpid(device, nullptr, 0);
    }
}
BENCHMARK(BM_AcquisitionCpuShareOverPty)
    ->Arg(10)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
