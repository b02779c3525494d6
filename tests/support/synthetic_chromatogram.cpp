/*
 * Generates a synthetic chromatogram one point at a time. Each value is the channel's linear
 * baseline at the point's time, plus that channel's Gaussian peaks, plus noise. The noise comes
 * from a hash of the seed, index and channel rather than from a stateful generator, so a point's
 * value does not depend on call order. points() fills every channel slot, and channels at or
 * beyond shape.channels get only their baseline.
 */
#include "support/synthetic_chromatogram.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace synth {

namespace {

// A fixed mixing function: the same input always gives the same output, which makes the noise
// repeatable.
std::uint64_t splitmix64(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Uniform in (0, 1], never 0, so the logarithm below stays finite.
double unit_open(std::uint64_t bits) {
    return (static_cast<double>(bits >> 11) + 1.0) * (1.0 / 9007199254740992.0);
}

}  // namespace

// The Gaussian's integral in closed form; height 2 and width 1.5 give 2 × 1.5 × 2.5066 ≈ 7.52.
double peak_area(const Peak& p) {
    return p.height * p.width_s * std::sqrt(2.0 * std::numbers::pi);
}

SyntheticChromatogram::SyntheticChromatogram(ChromatogramShape shape) : shape_(std::move(shape)) {
    // Clamps the channel count, so 0 becomes 1 and 3 becomes 2.
    if (shape_.channels < 1) shape_.channels = 1;
    if (shape_.channels > max_channels) shape_.channels = max_channels;
}

int SyntheticChromatogram::point_count() const {
    double n = shape_.duration_s * shape_.rate;
    // The negated test also turns NaN and negative products into 0. For example, 10.3 s at 8
    // points a second gives 82.4, which truncates to 82.
    if (!(n > 0)) return 0;
    return static_cast<int>(n);
}

double SyntheticChromatogram::time_of(long long index) const {
    return static_cast<double>(index) / shape_.rate;
}

double SyntheticChromatogram::baseline_at(double t, int channel) const {
    if (channel < 0 || channel >= max_channels) return 0;
    return shape_.baseline[channel] + shape_.drift_per_s[channel] * t;
}

double SyntheticChromatogram::clean_value(double t, int channel) const {
    double v = baseline_at(t, channel);
    if (channel >= shape_.channels) return v;
    for (const Peak& p : shape_.peaks) {
        // Skips peaks of other channels and peaks whose width is zero, negative or NaN, so z never
        // divides by zero.
        if (p.channel != channel || !(p.width_s > 0)) continue;
        double z = (t - p.retention_s) / p.width_s;
        // Past 40 widths the term is exp(-800), which is negligible, so it is left out.
        if (std::fabs(z) < 40) v += p.height * std::exp(-0.5 * z * z);
    }
    return v;
}

// Box-Muller on two hashed uniforms: a normal deviate addressed by (seed, index, channel).
double SyntheticChromatogram::noise_at(long long index, int channel) const {
    if (!(shape_.noise > 0) || channel >= shape_.channels) return 0;
    // index × 2 + channel gives channels 0 and 1 distinct keys; the result is xored with the seed
    // and mixed again.
    std::uint64_t key = splitmix64(shape_.seed ^ splitmix64(static_cast<std::uint64_t>(index) * 2 +
                                                            static_cast<std::uint64_t>(channel)));
    double u1 = unit_open(key);
    double u2 = unit_open(splitmix64(key));
    // With u1 = 1 the logarithm is 0, so the deviate is 0.
    return shape_.noise * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

double SyntheticChromatogram::value(long long index, int channel) const {
    return clean_value(time_of(index), channel) + noise_at(index, channel);
}

std::vector<std::array<double, max_channels>> SyntheticChromatogram::points() const {
    std::vector<std::array<double, max_channels>> out(static_cast<std::size_t>(point_count()));
    for (std::size_t i = 0; i < out.size(); ++i)
        for (int c = 0; c < max_channels; ++c) out[i][c] = value(static_cast<long long>(i), c);
    return out;
}

}  // namespace synth
