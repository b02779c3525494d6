// Frame decoding against the serial line's pace. A type-0/1 device at 19200 baud delivers
// at most 1920 bytes, 480 four-byte frames, per second; a type-2 device at 115200 baud 960
// twelve-byte frames. The "x_line" counter says how many times faster than the line the
// decoder runs; the floor is a plain pass over the same bytes in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "link/device_protocol.h"
#include "link/device_session.h"

namespace {

constexpr double short_line_frames_per_s = 19200.0 / 10 / 4;   // 480
constexpr double long_line_frames_per_s = 115200.0 / 10 / 12;  // 960
constexpr int frame_count = 4000;                              // ten seconds of a type-0 cycle

std::vector<std::uint8_t> short_stream(int type) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < frame_count; ++i) {
        const double mv = 0.5 + 40.0 * std::exp(-0.5 * std::pow((i - 2000) / 180.0, 2));
        const auto units = static_cast<std::int32_t>(mv * 16384.0 * 1000 / 2500.0);
        int range = 0;
        std::int32_t v = units;
        while (std::abs(v) > 8191 && range < 3) {
            ++range;
            v = units / static_cast<std::int32_t>(std::pow(10, range));
        }
        const auto f =
            devproto::encode_short_frame(type, static_cast<std::uint8_t>(i + 1), range, v);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

std::vector<std::uint8_t> long_stream() {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < frame_count; ++i) {
        const auto f = devproto::encode_long_frame(0xA5, static_cast<std::uint8_t>(i + 1), 0, 13500,
                                                   67108 + 13 * i, 67108 - 7 * i);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

void set_rates(benchmark::State& state, double line_frames_per_s) {
    const double frames = static_cast<double>(state.iterations()) * frame_count;
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["x_line"] =
        benchmark::Counter(frames / line_frames_per_s, benchmark::Counter::kIsRate);
}

// The pure decoder over frames already cut out of the stream.
void BM_DecodeShortFrames(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const auto bytes = short_stream(type);
    const devproto::FrameSettings settings{type, 14, 10, false};
    devproto::DecodedFrame f;
    for (auto _ : state) {
        double sum = 0;
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            std::span<const std::uint8_t, 4> frame(bytes.data() + i, 4);
            devproto::decode_short_frame(frame, settings, f);
            sum += f.values[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    set_rates(state, short_line_frames_per_s);
}
BENCHMARK(BM_DecodeShortFrames)->Arg(0)->Arg(1);

void BM_DecodeLongFrames(benchmark::State& state) {
    const auto bytes = long_stream();
    devproto::DecodedFrame f;
    for (auto _ : state) {
        double sum = 0;
        for (std::size_t i = 0; i < bytes.size(); i += 12) {
            std::span<const std::uint8_t, 12> frame(bytes.data() + i, 12);
            devproto::decode_long_frame(frame, f);
            sum += f.values[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    set_rates(state, long_line_frames_per_s);
}
BENCHMARK(BM_DecodeLongFrames);

// The acquisition's decoding: the bytes of one batch (100 ms of the line, as the reader takes
// them) cut into frames and decoded. This is the CPU work only; what the port costs (the waits,
// the system calls) is measured over a real pseudo-terminal in acquisition_bench.
void BM_CutFramesInBatches(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const auto bytes = type == 2 ? long_stream() : short_stream(type);
    const devproto::FrameSettings settings{type, type == 2 ? 24 : 14, type == 2 ? 1 : 10, false};
    const std::size_t batch = type == 2 ? 12 * 96 : 4 * 48;
    std::vector<devproto::DecodedFrame> frames;
    frames.reserve(frame_count);
    for (auto _ : state) {
        devsession::FrameCutter cutter(settings);
        frames.clear();
        for (std::size_t at = 0; at < bytes.size(); at += batch) {
            const std::size_t n = std::min(batch, bytes.size() - at);
            cutter.feed(std::span<const std::uint8_t>(bytes.data() + at, n), frames);
        }
        benchmark::DoNotOptimize(frames.data());
    }
    set_rates(state, type == 2 ? long_line_frames_per_s : short_line_frames_per_s);
}
BENCHMARK(BM_CutFramesInBatches)->Arg(0)->Arg(1)->Arg(2);

// Floors: copying the same bytes, and a plain loop that touches every byte of every frame.
void BM_FloorCopy(benchmark::State& state) {
    const auto bytes = short_stream(0);
    std::vector<std::uint8_t> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    set_rates(state, short_line_frames_per_s);
}
BENCHMARK(BM_FloorCopy);

void BM_FloorLoop(benchmark::State& state) {
    const auto bytes = short_stream(0);
    for (auto _ : state) {
        unsigned sum = 0;
        for (std::size_t i = 0; i < bytes.size(); i += 4)
            sum += (bytes[i] & 0x7Fu) + bytes[i + 1] + (bytes[i + 2] << 7u) + bytes[i + 3];
        benchmark::DoNotOptimize(sum);
    }
    set_rates(state, short_line_frames_per_s);
}
BENCHMARK(BM_FloorLoop);

}  // namespace
