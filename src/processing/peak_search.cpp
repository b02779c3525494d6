#include "processing/peak_search.h"

#include <algorithm>
#include <cmath>

namespace peaks {

namespace {

// Far beyond any chromatogram, far inside long long and exact in a double.
constexpr double index_limit = 4.0e15;

class Channel {
public:
    Channel(const SampleSource& samples, int channel)
        : samples_(samples), channel_(channel), n_(samples.point_count()) {}
    long long n() const { return n_; }
    double v(long long i) const { return samples_.separated_value(static_cast<int>(i), channel_); }
    // For reads the arithmetic may push outside the signal: the nearest sample.
    double clamped(long long i) const { return v(std::clamp<long long>(i, 0, n_ - 1)); }

private:
    const SampleSource& samples_;
    int channel_;
    long long n_;
};

}  // namespace

long long index_of(double seconds, double rate) {
    double x = seconds * rate;
    if (std::isnan(x)) return 0;
    x = std::clamp(x, -index_limit, index_limit);
    return static_cast<long long>(x);
}

std::optional<double> zero_level(const SampleSource& samples, int channel, double zero_seconds,
                                 double rate) {
    long long n = samples.point_count();
    long long last = index_of(zero_seconds, rate);
    if (n < last) return std::nullopt;
    long long first = std::max<long long>(index_of(0.1, rate), 0);
    last = std::min(last, n);
    if (first >= last) return 0.0;
    double sum = 0;
    for (long long i = first; i < last; ++i) sum += samples.raw_value(static_cast<int>(i), channel);
    return sum / static_cast<double>(last - first);
}

std::optional<WindowIndices> correct_window(const SampleSource& samples, int channel,
                                            WindowIndices window, double rate) {
    Channel ch(samples, channel);
    const long long n = ch.n();
    long long s = window.start;
    long long e = window.end;
    const double n_d = static_cast<double>(n);
    if (!(rate > 0)) return std::nullopt;
    // At least four seconds of signal after the window. A window that has just been
    // followed by exactly that much (the moment a gas becomes calculable under the default
    // "correct_gas_seconds") is corrected too; otherwise a live analysis, which grows by one
    // sample per tick, would never be corrected at all.
    if (s > n_d - 4 * rate || e > n_d - 4 * rate) return std::nullopt;
    // The edges compare with the second before the start; the signal has none before 0.
    if (static_cast<double>(s) < rate || e < s) return std::nullopt;

    double largest = -1e40;
    double smallest = 1e40;
    for (long long i = s; i <= e; ++i) {
        double x = ch.v(i);
        largest = std::max(largest, x);
        smallest = std::min(smallest, x);
    }
    if (largest - smallest < 0.01) return std::nullopt;

    const double thr = (largest - smallest) * 0.002;
    const long long steps = index_of(4, rate);
    const long long r = index_of(1, rate);

    if (ch.v(s) < ch.v(s + r)) {
        // Rising over the next second: the peak began earlier; walk back to where it lifts off.
        long long k = 1;
        for (; k <= steps; ++k) {
            if (ch.v(s) - ch.v(s - 1) <= thr) break;
            --s;
            if (static_cast<double>(s) < rate) return std::nullopt;
        }
        if (k >= steps) return std::nullopt;
    } else {
        for (long long k = 1; k <= steps; ++k) {
            if (s + 1 >= n) return std::nullopt;
            if (ch.v(s + 1) - ch.v(s) >= thr) break;
            ++s;
        }
    }

    if (e - r >= 0 && ch.v(e) < ch.v(e - r)) {
        // Falling over the last second: the peak ends later; walk forward to where it settles.
        for (long long k = 1; k <= steps; ++k) {
            if (e + 1 >= n) return std::nullopt;
            if (ch.v(e) - ch.v(e + 1) <= thr) break;
            ++e;
        }
    } else {
        long long k = 1;
        for (; k <= steps; ++k) {
            if (e - 1 < 0) return std::nullopt;
            if (ch.v(e - 1) - ch.v(e) >= thr) break;
            --e;
        }
        if (k >= steps) return std::nullopt;
    }
    return WindowIndices{s, e};
}

PeakMeasurement measure_peak(const SampleSource& samples, int channel, WindowIndices window,
                             double rate, bool from_pick) {
    Channel ch(samples, channel);
    const double n_d = static_cast<double>(ch.n());
    long long s = window.start;
    long long e = window.end;
    if (e >= n_d - rate * 0.5) e = index_of(n_d - rate * 0.5, 1);
    // A window squeezed below half a second by the clipping has no room for a peak: its
    // end goes before its start, so the peak search sees only the first sample and the
    // area sum is empty.
    if (s >= e - rate * 0.5) e = index_of(static_cast<double>(s) - rate * 0.5, 1);

    PeakMeasurement m;
    m.start = s;
    m.end = e;
    m.gaz_null = (ch.clamped(s) + ch.clamped(s + 1) + ch.clamped(e - 2) + ch.clamped(e - 1) +
                  ch.clamped(e)) /
                 5.0;

    m.pick_value = ch.clamped(s);
    const long long last = std::min(e, ch.n());
    for (long long i = std::max(s, 0LL); i < last; ++i) {
        double x = ch.v(i);
        if (x > m.pick_value) m.pick_value = x;
    }
    m.max_value = m.pick_value - m.gaz_null;

    if (from_pick) {
        m.square = m.max_value;
    } else {
        double sum = 0;
        const long long stop = std::min(e, ch.n() - 1);
        for (long long i = std::max(s, 0LL); i <= stop; ++i) {
            double d = ch.v(i) - m.gaz_null;
            if (d >= 0) sum += d;
        }
        m.square = sum / rate;
    }
    if (m.square < 0) m.square = 0;
    return m;
}

}  // namespace peaks
