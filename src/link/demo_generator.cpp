/*
 * Produces a synthetic run without hardware. DemoGenerator makes one frame per call from a seeded
 * random generator and a sample counter, so the same seed gives the same amplitudes, period and
 * marker values. DemoDevice wraps it as a DeviceLink whose read_frames hands out batches between
 * pacing points until the generator is exhausted or the run is cancelled.
 */
#include "link/demo_generator.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

int random_in(std::mt19937& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

}  // namespace

DemoGenerator::DemoGenerator(float rate, int frames_per_point, std::uint32_t seed, bool pace)
    : random_(seed),
      rate_(rate),
      per_point_(frames_per_point < 1 ? 1 : frames_per_point),
      pace_(pace) {
    // The wave period is drawn once per generator, from 250 to 1049.
    period_ = random_in(random_, 0, 799) + 250;
}

bool DemoGenerator::pause_due() const {
    // True every P*10 samples counting from sample 0, so the first call already sleeps; with P = 2
    // a sleep precedes samples 0, 20 and 40.
    return n_ % (static_cast<long long>(per_point_) * 10) == 0;
}

ResultCodes DemoGenerator::next(AcqFrame& frame) {
    const long long p = per_point_;
    // A new amplitude, from 2000 to 201999, is drawn every P*100 samples.
    if (n_ % (p * 100) == 0) amplitude_ = random_in(random_, 0, 199999) + 2000;
    if (pace_ && pause_due()) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    frame = AcqFrame{};
    frame.counter = static_cast<int>(n_ & 0x7F);
    // x advances by 50 per point, not per frame: with P = 4, samples 0..3 give x values of 0, 12,
    // 25 and 37.
    const long long x = (n_ * 50) / p;
    const double wave = std::sin(static_cast<double>(x) / period_);
    const long long whole_rate = static_cast<long long>(rate_);
    // Markers come every 200 times the whole rate: a rate of 2.5 gives markers at samples 0, 400
    // and 800, and a rate below 1 truncates to 0, leaving sample 0 as the only marker.
    const bool marker = whole_rate > 0 ? n_ % (200 * whole_rate) == 0 : n_ == 0;
    if (!marker) {
        frame.status = 0;
        frame.values = {(wave + 1) * amplitude_, (wave + 0.5) * amplitude_};
    } else {
        double second = (wave + 0.1) * amplitude_;
        // The second channel of a marker is held at 0, before the 5000 offset, when it is negative
        // and during the first rate*5*P samples.
        if (second < 0 || static_cast<double>(n_) < rate_ * 5.0 * p) second = 0;
        frame.values[1] = second + 5000;
        frame.status = static_cast<std::uint8_t>(marker_status_);
        // Markers alternate status 4 and 5, and a value is drawn only on status 4, so each 5
        // repeats the value of the 4 before it; one draw in ten ranges up to 8190, the rest up to
        // 818.
        if (marker_status_ == 4) {
            marker_value_ = random_in(random_, 0, 9) == 0 ? random_in(random_, 0, 8190)
                                                          : random_in(random_, 0, 818);
        }
        frame.values[0] = marker_value_;
        marker_status_ = marker_status_ == 4 ? 5 : 4;
    }
    frame.adc = {static_cast<std::int32_t>(frame.values[0]),
                 static_cast<std::int32_t>(frame.values[1])};
    frame.range = frame.status;

    ++n_;
    // Exhaustion comes after rate*130*P samples; next keeps returning frames after that, so
    // callers stop on exhausted().
    if (static_cast<double>(n_) >= rate_ * 130.0 * p) exhausted_ = true;
    return rc_ok;
}

namespace {

class DemoDevice : public DeviceLink {
public:
    DemoDevice(const AcquisitionSettings& settings, std::uint32_t seed, bool pace)
        : generator_(settings.samples_per_second, settings.frames_per_point(), seed, pace) {}

    bool open(const AcquisitionSettings&) override { return true; }
    void close() override {}
    void cancel() override { cancelled_.store(true); }
    bool send_program(const devproto::DeviceProgram&) override { return !cancelled_.load(); }
    void send_summator_command() override {}
    ResultCodes read_frames(std::vector<AcqFrame>& out) override {
        // One pacing step per batch: the sleep of the step, then its ten points of samples.
        do {
            // Cancellation is checked before each frame and reported as rc_timeout; frames already
            // pushed stay in out.
            if (cancelled_.load()) return rc_timeout;
            AcqFrame frame;
            generator_.next(frame);
            out.push_back(frame);
        } while (!generator_.exhausted() && !generator_.pause_due());
        return rc_ok;
    }
    bool exhausted() const override { return generator_.exhausted(); }

private:
    DemoGenerator generator_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace

std::unique_ptr<DeviceLink> make_demo_device(const AcquisitionSettings& settings,
                                             std::uint32_t seed, bool pace) {
    return std::make_unique<DemoDevice>(settings, seed, pace);
}
