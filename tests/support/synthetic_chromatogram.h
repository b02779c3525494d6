#pragma once
// A synthetic chromatogram with known truth: Gaussian peaks on a drifting, noisy baseline.
// Used by the calculation tests (the analytic areas are what the computed areas must match)
// and by the device simulator (which streams the same samples as device frames), so it
// depends on nothing but the standard library.

#include <array>
#include <cstdint>
#include <vector>

namespace synth {

constexpr int max_channels = 2;

// One peak: a Gaussian of the given height (channel units, above the baseline) centred at
// the retention time; width is its standard deviation in seconds.
struct Peak {
    double retention_s = 0;
    double height = 0;
    double width_s = 1;
    int channel = 0;
};

struct ChromatogramShape {
    double rate = 8;          // points per second
    double duration_s = 120;  // length of the analysis
    int channels = 1;         // 1 or 2; the second channel stays at its baseline when unused
    std::array<double, max_channels> baseline{0, 0};     // channel units at t = 0
    std::array<double, max_channels> drift_per_s{0, 0};  // baseline change per second
    double noise = 0;                                    // standard deviation of white noise
    std::uint64_t seed = 1;                              // same seed, same noise
    std::vector<Peak> peaks;
};

// Area of a peak above its baseline, in channel units x seconds (height * width * sqrt(2 pi)).
double peak_area(const Peak& p);

class SyntheticChromatogram {
public:
    explicit SyntheticChromatogram(ChromatogramShape shape);

    const ChromatogramShape& shape() const { return shape_; }
    // Number of points of the whole analysis: trunc(duration * rate).
    int point_count() const;
    // Time of point i, seconds from the start of the analysis.
    double time_of(long long index) const;

    // Value of point i on a channel: baseline + drift + peaks + noise. The noise of a point
    // depends only on the seed, the index and the channel, so points may be produced in
    // any order, one at a time (a streaming simulator) or all at once, with equal results.
    double value(long long index, int channel) const;
    // The same without noise, at an arbitrary time.
    double clean_value(double t, int channel) const;
    double baseline_at(double t, int channel) const;

    // All points, [index][channel].
    std::vector<std::array<double, max_channels>> points() const;

private:
    double noise_at(long long index, int channel) const;

    ChromatogramShape shape_;
};

}  // namespace synth
