#include "processing/peak_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "checked_samples.h"
#include "support/synthetic_chromatogram.h"

namespace {

using peaks::WindowIndices;

CheckedSamples channel0(const std::vector<double>& v) {
    VectorSamples::Points pts;
    for (double x : v) pts.push_back({x, -x});
    return CheckedSamples(std::move(pts));
}

TEST(IndexOf, TruncatesTowardZeroAndSaturates) {
    EXPECT_EQ(peaks::index_of(10, 8), 80);
    EXPECT_EQ(peaks::index_of(10.1249f, 8), 80);
    EXPECT_EQ(peaks::index_of(-0.9, 1), 0);
    EXPECT_EQ(peaks::index_of(-1.5, 1), -1);
    EXPECT_GT(peaks::index_of(1e300, 8), 1'000'000'000'000LL);
    EXPECT_LT(peaks::index_of(-1e300, 8), -1'000'000'000'000LL);
    EXPECT_EQ(peaks::index_of(NAN, 8), 0);
}

TEST(ZeroLevel, WaitsForTheIntervalThenAveragesItsRawValues) {
    std::vector<double> v(60);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i);
    VectorSamples::Points raw;
    VectorSamples::Points separated;
    for (double x : v) {
        raw.push_back({x, 2 * x});
        separated.push_back({1000, 1000});  // the zero levels must not read this curve
    }
    CheckedSamples s(raw, separated);
    s.set_visible_count(49);
    EXPECT_FALSE(peaks::zero_level(s, 0, 5, 10).has_value());  // needs 50 samples
    s.set_visible_count(50);
    // rate 10: from trunc(1.0) = 1 to 49: mean 25
    EXPECT_DOUBLE_EQ(*peaks::zero_level(s, 0, 5, 10), 25);
    EXPECT_DOUBLE_EQ(*peaks::zero_level(s, 1, 5, 10), 50);
    // rate 8: from 0 to 39
    EXPECT_DOUBLE_EQ(*peaks::zero_level(s, 0, 5, 8), 19.5);
    // an empty interval gives 0
    EXPECT_DOUBLE_EQ(*peaks::zero_level(s, 0, 0, 8), 0);
    EXPECT_EQ(s.bad_reads(), 0);
}

// Window 10..14 s at rate 8: samples 80..112 of 200.
std::vector<double> flat(double level, std::size_t n = 200) {
    return std::vector<double>(n, level);
}

TEST(MeasurePeak, FlatSignalHasNoPeak) {
    CheckedSamples s = channel0(flat(3.5));
    auto m = peaks::measure_peak(s, 0, {80, 112}, 8, false);
    EXPECT_DOUBLE_EQ(m.gaz_null, 3.5);
    EXPECT_DOUBLE_EQ(m.pick_value, 3.5);
    EXPECT_DOUBLE_EQ(m.max_value, 0);
    EXPECT_DOUBLE_EQ(m.square, 0);
}

TEST(MeasurePeak, AreaSumsPositiveDifferencesOverBothEnds) {
    std::vector<double> v = flat(1);
    v[90] = 9;    // +8
    v[91] = 5;    // +4
    v[100] = -7;  // a dip: skipped, not subtracted
    v[112] = 3;   // the window's last sample counts, and moves the baseline by 2/5
    CheckedSamples s = channel0(v);
    auto m = peaks::measure_peak(s, 0, {80, 112}, 8, false);
    EXPECT_DOUBLE_EQ(m.gaz_null, 1.4);
    EXPECT_DOUBLE_EQ(m.pick_value, 9);  // v(112) is outside the peak search (i < e)
    EXPECT_DOUBLE_EQ(m.max_value, 7.6);
    EXPECT_NEAR(m.square, (7.6 + 3.6 + 1.6) / 8, 1e-12);

    auto h = peaks::measure_peak(s, 0, {80, 112}, 8, true);
    EXPECT_DOUBLE_EQ(h.square, 7.6);  // the height instead of the area
}

TEST(MeasurePeak, SquareNeverNegative) {
    std::vector<double> v = flat(0);
    v[80] = v[81] = v[110] = v[111] = v[112] = 10;  // baseline above every inner sample
    CheckedSamples s = channel0(v);
    auto m = peaks::measure_peak(s, 0, {80, 112}, 8, true);
    EXPECT_DOUBLE_EQ(m.max_value, 0);
    EXPECT_DOUBLE_EQ(m.square, 0);
    v[80] = 4;
    CheckedSamples s2 = channel0(v);
    auto h = peaks::measure_peak(s2, 0, {80, 112}, 8, true);  // pick 10 at 81, baseline 8.8
    EXPECT_DOUBLE_EQ(h.square, 1.2);
}

TEST(MeasurePeak, EndStaysOutOfTheLastHalfSecond) {
    CheckedSamples s = channel0(flat(0, 110));
    auto m = peaks::measure_peak(s, 0, {80, 112}, 8, false);
    EXPECT_EQ(m.start, 80);
    EXPECT_EQ(m.end, 106);  // trunc(110 - 4)
    EXPECT_EQ(s.bad_reads(), 0);
}

TEST(MeasurePeak, WindowSqueezedBelowHalfASecondStaysInside) {
    std::vector<double> v = flat(2, 100);
    v[95] = 50;
    CheckedSamples s = channel0(v);
    // clipped to e = 96; s = 93 >= 96 - 4: narrow
    auto m = peaks::measure_peak(s, 0, {93, 120}, 8, false);
    EXPECT_EQ(m.end, 89);
    EXPECT_DOUBLE_EQ(m.pick_value, 2);
    EXPECT_DOUBLE_EQ(m.square, 0);
    // a window entirely beyond the acquired signal
    m = peaks::measure_peak(s, 0, {400, 440}, 8, false);
    EXPECT_DOUBLE_EQ(m.square, 0);
    // a window at the very start with a tiny rate
    m = peaks::measure_peak(s, 0, {0, 6}, 0.5, false);
    EXPECT_EQ(s.bad_reads(), 0);
}

// A triangle: flat 0 up to 68, rising by 1 per sample to 22 at 90, falling by 1.375 per sample
// to 0 at 106, flat after. thr = 22 * 0.002.
std::vector<double> triangle() {
    std::vector<double> v = flat(0);
    for (int i = 68; i <= 90; ++i) v[i] = i - 68;
    for (int i = 90; i <= 106; ++i) v[i] = 22 - (i - 90) * 1.375;
    return v;
}

TEST(CorrectWindow, FindsTheEdgesOfThePeak) {
    CheckedSamples s = channel0(triangle());
    struct Case {
        WindowIndices in;
        WindowIndices out;
    };
    for (const Case& c : {
             Case{{80, 96}, {68, 106}},   // rising start walks back, falling end walks forward
             Case{{60, 120}, {68, 106}},  // flat ends walk inward to the peak
             Case{{80, 120}, {68, 106}},
         }) {
        auto w = peaks::correct_window(s, 0, c.in, 8);
        ASSERT_TRUE(w.has_value()) << c.in.start << ".." << c.in.end;
        EXPECT_EQ(w->start, c.out.start);
        EXPECT_EQ(w->end, c.out.end);
    }
    // followed by exactly four seconds of signal: corrected
    s.set_visible_count(128);
    auto w = peaks::correct_window(s, 0, {80, 96}, 8);
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->start, 68);
    EXPECT_EQ(w->end, 106);
    EXPECT_FALSE(peaks::correct_window(s, 0, {80, 97}, 8));
    EXPECT_EQ(s.bad_reads(), 0);
}

TEST(CorrectWindow, LeavesTheWindowAlone) {
    CheckedSamples s = channel0(triangle());
    // the rise began more than trunc(4 * rate) samples before the start: edge not found
    std::vector<double> ramp = flat(0);
    for (int i = 40; i < 200; ++i) ramp[i] = i - 40;
    CheckedSamples r = channel0(ramp);
    EXPECT_FALSE(peaks::correct_window(r, 0, {80, 96}, 8));
    // less than four seconds of signal after the window
    EXPECT_FALSE(peaks::correct_window(s, 0, {80, 169}, 8));
    // flat window
    EXPECT_FALSE(peaks::correct_window(s, 0, {120, 160}, 8));
    // starts within the first second: would compare with samples before 0
    EXPECT_FALSE(peaks::correct_window(s, 0, {7, 100}, 8));
    // no rate
    EXPECT_FALSE(peaks::correct_window(s, 0, {80, 96}, 0));
    EXPECT_EQ(s.bad_reads(), 0);
}

// Arbitrary windows, rates and lengths over short noisy signals: whatever the inputs, no
// sample outside 0..n-1 is read.
TEST(PeakSearch, NeverReadsOutsideTheSignal) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int round = 0; round < 3000; ++round) {
        int n = 1 + static_cast<int>(unit(gen) * 120);
        std::vector<double> v(static_cast<std::size_t>(n));
        for (double& x : v) x = unit(gen) * 10 - 3;
        CheckedSamples s = channel0(v);
        double rate = 0.3 + unit(gen) * 12;
        long long a = static_cast<long long>(unit(gen) * 1.5 * n) - 3;
        long long b = a + 6 + static_cast<long long>(unit(gen) * n);
        if (a >= 0) {
            if (auto w = peaks::correct_window(s, 0, {a, b}, rate)) {
                EXPECT_GE(w->start, 0);
                EXPECT_LT(w->end, n);
                peaks::measure_peak(s, 0, *w, rate, false);
            }
            peaks::measure_peak(s, 0, {a, b}, rate, round % 2 == 0);
        }
        peaks::zero_level(s, 0, unit(gen) * 20, rate);
        ASSERT_EQ(s.bad_reads(), 0) << "round " << round;
    }
}

TEST(SyntheticChromatogram, AnalyticAreaAndStreaming) {
    synth::ChromatogramShape shape;
    shape.rate = 8;
    shape.duration_s = 30;
    shape.channels = 2;
    shape.noise = 0.5;
    shape.seed = 42;
    shape.peaks = {{12, 100, 0.4, 0}, {20, 50, 0.8, 1}};
    synth::SyntheticChromatogram c(shape);
    ASSERT_EQ(c.point_count(), 240);
    auto pts = c.points();
    // the same point computed alone (as a streaming simulator would) equals the batch
    EXPECT_EQ(pts[97][0], c.value(97, 0));
    EXPECT_EQ(pts[160][1], c.value(160, 1));
    // the sampled clean peak sums to the analytic area
    double sum = 0;
    for (int i = 0; i < c.point_count(); ++i) sum += c.clean_value(c.time_of(i), 0);
    EXPECT_NEAR(sum / shape.rate, synth::peak_area(shape.peaks[0]), 1e-9);
    // noise has about the asked spread
    double sq = 0;
    for (int i = 0; i < 64; ++i) sq += std::pow(pts[i][0], 2);
    EXPECT_NEAR(std::sqrt(sq / 64), 0.5, 0.15);
}

}  // namespace
