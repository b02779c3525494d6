#pragma once
// The demonstration: a chromatogram of sine waves with marker samples, made without a device,
// so the whole cycle can be shown and tested on any computer. It is a device like the serial
// chromatograph (make_demo_device): the run opens it, sends it the program and reads its frames
// through the same code.

#include <cstdint>
#include <memory>
#include <random>

#include "link/tavro_thread.h"

class DemoGenerator {
public:
    // `rate` is "посылок_в_секунду", `frames_per_point` P. `pace`: sleep 10 ms every ten points
    // as the program does (tests turn it off). The seed picks amplitude, period and markers.
    DemoGenerator(float rate, int frames_per_point, std::uint32_t seed, bool pace = true);

    // The next sample; always rc_ok. The pacing sleep, when due, comes before it.
    ResultCodes next(AcqFrame& frame);
    bool exhausted() const { return exhausted_; }
    // The pacing sleep would come before the next sample.
    bool pause_due() const;

    long long sample_number() const { return n_; }
    int period() const { return period_; }

private:
    std::mt19937 random_;
    float rate_;
    int per_point_;
    bool pace_;
    long long n_ = 0;
    double amplitude_ = 0;
    int period_ = 250;
    int marker_status_ = 4;
    double marker_value_ = 0;
    bool exhausted_ = false;
};

// The demonstration as the device of a run: it opens, accepts any program at once, ignores the
// total-gas command and hands out its samples ten points at a time, paced as the generator is.
std::unique_ptr<DeviceLink> make_demo_device(const AcquisitionSettings& settings,
                                             std::uint32_t seed, bool pace);
