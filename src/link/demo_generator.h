#pragma once
// The demonstration: a chromatogram of sine waves with marker samples, made without a device,
// so the whole cycle can be shown and tested on any computer.

#include <cstdint>
#include <random>

#include "link/tavro_thread.h"

class DemoGenerator : public FrameSource {
public:
    // `rate` is "посылок_в_секунду", `frames_per_point` P. `pace`: sleep 10 ms every ten points
    // as the program does (tests turn it off). The seed picks amplitude, period and markers.
    DemoGenerator(float rate, int frames_per_point, std::uint32_t seed, bool pace = true);

    ResultCodes next(AcqFrame& frame) override;
    bool exhausted() const override { return exhausted_; }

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
