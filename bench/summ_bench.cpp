// The total-gas history at its full three days (259 200 one-second points): one append (which
// also drops the oldest point), and saving and loading "gsumm.dat", each beside a floor
// measured in the same run: the bare deque operation, and writing and reading the same
// bytes without the history's encoding. Last, what the idle workers of a station in manual
// mode cost: the total-gas reader with nothing to read, the result sender after a send, the
// station value client after a query.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "lib/atomic_file.h"
#include "lib/beep.h"
#include "lib/lock.h"
#include "station/data_sender.h"
#include "station/station_client.h"
#include "summ/summ_history.h"
#include "summ/summ_thread.h"

namespace {

namespace fs = std::filesystem;

SummHistory full_ring() {
    SummHistory h;
    const double start = 46000.0;
    for (std::size_t i = 0; i < SummHistory::max_points; ++i)
        h.append(start + static_cast<double>(i) / 86400.0, static_cast<float>(i % 1000) * 0.01f,
                 1500.0f + static_cast<float>(i) * 0.001f);
    return h;
}

std::string bench_path() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/tavro-summ-bench-XXXXXX";
        return std::string(::mkdtemp(pattern));
    }();
    return dir + "/" + SummHistory::file_name;
}

void BM_AppendToFullRing(benchmark::State& state) {
    SummHistory h = full_ring();
    double t = 47000.0;
    for (auto _ : state) {
        h.append(t, 1.0f, 2.0f);
        t += 1.0 / 86400.0;
    }
    benchmark::DoNotOptimize(h.point_count());
}
BENCHMARK(BM_AppendToFullRing);

// Floor: the same 16 bytes a point takes, pushed and popped on a bare deque of that size.
void BM_AppendFloorBareDeque(benchmark::State& state) {
    struct Point {
        double time;
        float value, depth;
    };
    std::deque<Point> d(SummHistory::max_points, Point{1, 2, 3});
    double t = 47000.0;
    for (auto _ : state) {
        d.pop_front();
        d.push_back({t, 1.0f, 2.0f});
        t += 1.0 / 86400.0;
    }
    benchmark::DoNotOptimize(d.size());
}
BENCHMARK(BM_AppendFloorBareDeque);

void BM_SaveFullRing(benchmark::State& state) {
    const SummHistory h = full_ring();
    for (auto _ : state) {
        if (!h.save(bench_path())) state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(bench_path())));
}
BENCHMARK(BM_SaveFullRing)->Unit(benchmark::kMillisecond);

// Floor: the same bytes, already encoded, through the same temporary file and rename.
void BM_SaveFloorWriteSameBytes(benchmark::State& state) {
    const std::string bytes = full_ring().encode();
    for (auto _ : state) {
        if (!lib::write_file_atomically(bench_path(), bytes)) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_SaveFloorWriteSameBytes)->Unit(benchmark::kMillisecond);

void BM_EncodeFullRing(benchmark::State& state) {
    const SummHistory h = full_ring();
    for (auto _ : state) benchmark::DoNotOptimize(h.encode());
}
BENCHMARK(BM_EncodeFullRing)->Unit(benchmark::kMillisecond);

void BM_LoadFullRing(benchmark::State& state) {
    full_ring().save(bench_path());
    SummHistory h;
    for (auto _ : state) {
        if (h.load(bench_path()) != SummHistory::LoadResult::loaded)
            state.SkipWithError("load failed");
    }
    if (h.point_count() != SummHistory::max_points) state.SkipWithError("points lost");
}
BENCHMARK(BM_LoadFullRing)->Unit(benchmark::kMillisecond);

// Floor: reading the same file whole into memory in one read.
void BM_LoadFloorReadSameFile(benchmark::State& state) {
    full_ring().save(bench_path());
    const auto size = static_cast<std::size_t>(fs::file_size(bench_path()));
    for (auto _ : state) {
        std::ifstream in(bench_path(), std::ios::binary);
        std::string bytes(size, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(size));
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_LoadFloorReadSameFile)->Unit(benchmark::kMillisecond);

double process_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU of the idle workers over 10 s of wall time, in percent of one core. Range 0: the reader
// of a type-1 device (its own analyzer is used); 1: the separate analyzer switched off.
void BM_IdleWorkersCpu(benchmark::State& state) {
    const lib::BeepSink previous = lib::set_beep_sink([](int, int) {});
    for (auto _ : state) {
        lib::lock_object lock;
        station::DataSender sender(lock);
        sender.set_target("", 110);
        SummReaderSettings settings;
        settings.device_type = state.range(0) == 0 ? 1 : 0;
        settings.use = false;
        TSummThread reader(
            lock, [&sender](double v) { sender.send_total_gas(v); }, settings);
        station::StationClient client(1);  // nothing listens on port 1
        client.set_host("127.0.0.1");
        reader.start();
        sender.send_results({});  // the sender's workers exist and are idle
        client.query("сумм_газ3");
        client.wait_exchanges(1, std::chrono::seconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const double c0 = process_cpu_seconds();
        const auto w0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double cpu = process_cpu_seconds() - c0;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.SetIterationTime(wall);
        reader.stop();
    }
    lib::set_beep_sink(previous);
    state.SetLabel(state.range(0) == 0 ? "type-1 device" : "separate analyzer off");
}
BENCHMARK(BM_IdleWorkersCpu)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
