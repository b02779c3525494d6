#pragma once
// The per-gas arithmetic of the calculation on a sample source: zero level, the automatic
// retention-time correction and the peak measurement. Pure functions: they read samples
// and return values; the calculation decides when to call them and keeps the results.
//
// Every sample read stays inside 0..n-1, whatever the window, the rate or n: a window
// that reaches outside the acquired signal is clipped or left alone, never read past.

#include <optional>

#include "processing/sample_source.h"

namespace peaks {

// trunc(seconds * rate), saturated so that absurd settings cannot overflow an index.
long long index_of(double seconds, double rate);

// Mean of the raw curve of a channel over trunc(rate * 0.1) <= i < trunc(zero_seconds *
// rate); nothing while fewer samples than the interval's end have arrived; 0 for an
// empty interval.
std::optional<double> zero_level(const SampleSource& samples, int channel, double zero_seconds,
                                 double rate);

struct WindowIndices {
    long long start = 0;
    long long end = 0;
};

// Moves a window onto the real edges of the peak inside it (separated curve, one channel).
// Returns the new window, or nothing when the window stays as it was: less than four
// seconds of signal after it, a flat window, an edge not found within trunc(4 * rate) steps, or a
// window that starts within the first second (its edges would compare with samples before 0).
std::optional<WindowIndices> correct_window(const SampleSource& samples, int channel,
                                            WindowIndices window, double rate);

struct PeakMeasurement {
    long long start = 0;  // indices actually used, after the end clipping
    long long end = 0;
    double gaz_null = 0;    // baseline
    double pick_value = 0;  // highest sample in the window, before the baseline is taken off
    double max_value = 0;   // pick_value - gaz_null
    double square = 0;      // area (channel units x seconds), or the height when from_pick
};

// Measures the peak of a window that has passed the readiness test (start >= 0,
// end - start > 5, samples.point_count() > 0). The window's end is kept out of the last
// half second of signal. A window left narrower than half a second gives area 0 and the
// first sample as its peak.
PeakMeasurement measure_peak(const SampleSource& samples, int channel, WindowIndices window,
                             double rate, bool from_pick);

}  // namespace peaks
