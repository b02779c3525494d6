#include "link/demo_generator.h"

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
    period_ = random_in(random_, 0, 799) + 250;
}

ResultCodes DemoGenerator::next(AcqFrame& frame) {
    const long long p = per_point_;
    if (n_ % (p * 100) == 0) amplitude_ = random_in(random_, 0, 199999) + 2000;
    if (pace_ && n_ % (p * 10) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    frame = AcqFrame{};
    frame.counter = static_cast<int>(n_ & 0x7F);
    const long long x = (n_ * 50) / p;
    const double wave = std::sin(static_cast<double>(x) / period_);
    const long long whole_rate = static_cast<long long>(rate_);
    const bool marker = whole_rate > 0 ? n_ % (200 * whole_rate) == 0 : n_ == 0;
    if (!marker) {
        frame.status = 0;
        frame.values = {(wave + 1) * amplitude_, (wave + 0.5) * amplitude_};
    } else {
        double second = (wave + 0.1) * amplitude_;
        if (second < 0 || static_cast<double>(n_) < rate_ * 5.0 * p) second = 0;
        frame.values[1] = second + 5000;
        frame.status = static_cast<std::uint8_t>(marker_status_);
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
    if (static_cast<double>(n_) >= rate_ * 130.0 * p) exhausted_ = true;
    return rc_ok;
}
