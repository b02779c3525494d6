/*
 * Tests of the Calculation step, which turns a growing signal into per-gas results. These results
 * are absolute records, then a total, then relative records, so n gases give 2n+1 records. The
 * fixture feeds a CheckedSamples signal at rate 8, with a flat level of 2 on both channels. It
 * counts out-of-range reads, grows the visible sample count and calls calculate the way a tick
 * would. It also captures published results, depths and beeps through the signal and the beep
 * sink. Concentrations come from a bound function, which returns fixed per-gas values unless a
 * test rebinds it.
 */
#include "processing/calculation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "calibration/etalon_storage.h"
#include "checked_samples.h"
#include "lib/beep.h"
#include "lib/lock.h"
#include "lib/numstr.h"
#include "processing/gaz_options.h"
#include "processing/peak_search.h"
#include "lib/logs.h"
#include "settings/configuration.h"
#include "support/synthetic_chromatogram.h"

namespace {

// n points with both channels at level.
VectorSamples::Points flat_points(int n, double level = 0) {
    return VectorSamples::Points(static_cast<std::size_t>(n), {level, level});
}

class CalculationTest : public testing::Test {
protected:
    void SetUp() override {
        // The comma separator shows in the trace text, for example "2,000000". TearDown resets it.
        lib::set_decimal_separator(',');
        // Beeps are recorded instead of sounded; the previous sink is put back in TearDown.
        previous_sink_ = lib::set_beep_sink([this](int f, int ms) { beeps.emplace_back(f, ms); });
        calc.calculated.connect([this](const std::vector<CalculatedGaz>& r, float depth) {
            published.push_back(r);
            depths.push_back(depth);
        });
        // Fixed concentrations per gas index, unless a test binds something else.
        calc.concentration_function = [this](int g, double, LogBase*) {
            return g < static_cast<int>(fixed.size()) ? fixed[static_cast<std::size_t>(g)] : 0.0;
        };
    }
    void TearDown() override {
        lib::set_beep_sink(previous_sink_);
        lib::set_decimal_separator('\0');
    }

    // A list of gases with windows start..end seconds.
    void use_gases(const std::vector<std::pair<float, float>>& windows) {
        // Names cycle through the six default gases. Both the nominal and the working window are
        // set, so any later correction can be seen as a difference between them.
        gases.resize(0);
        for (std::size_t i = 0; i < windows.size(); ++i) {
            Gaz& g = gases.gases.emplace_back(GazOptions::default_gases()[i % 6]);
            g.start = g.working_start = windows[i].first;
            g.end = g.working_end = windows[i].second;
        }
    }

    // Calls calculate once per new sample, as a tick would after every received point.
    void grow_to(int n, bool notify = true) {
        // Continues from the first count not yet shown, so repeated calls never repeat a step.
        // Each call uses depth 12.5.
        for (int k = visible_; k <= n; ++k) {
            samples.set_visible_count(k);
            calc.calculate(12.5f, notify);
        }
        visible_ = n + 1;
    }

    Configuration config;
    GazOptions gases;
    lib::lock_object lock;
    CheckedSamples samples{flat_points(1000, 2)};
    Calculation calc{samples, gases, config, lock};
    std::vector<double> fixed;
    std::vector<std::vector<CalculatedGaz>> published;
    std::vector<float> depths;
    std::vector<std::pair<int, int>> beeps;

private:
    int visible_ = 0;
    lib::BeepSink previous_sink_;
};

// The window 10..14 s ends at sample 112. With 4 s of trailing signal needed, 112 + 32 = 144 is
// the first count that yields the one gas's three records: absolute, total and relative.
TEST_F(CalculationTest, GasIsCalculatedAsSoonAsItsWindowIsFollowedBySignal) {
    use_gases({{10, 14}});  // samples 80..112 at rate 8
    samples.set_visible_count(143);
    calc.calculate(0, true);
    EXPECT_TRUE(calc.results().empty());
    samples.set_visible_count(144);  // 112 + 4 s * 8
    calc.calculate(0, true);
    EXPECT_EQ(calc.results().size(), 3u);
    EXPECT_TRUE(calc.all_calculated());

    // without the trailing signal: only once the cycle is complete but for five samples
    calc.reset();
    // With 200 s required, the trailing signal never fits. The result then comes only when the
    // cycle is complete but for five samples: 955 = 120 * 8 - 5.
    config.correct_gas_seconds = 200;
    samples.set_visible_count(954);
    calc.calculate(0, true);
    EXPECT_TRUE(calc.results().empty());
    samples.set_visible_count(955);  // 120 s * 8 - 5
    calc.calculate(0, true);
    EXPECT_EQ(calc.results().size(), 3u);
    EXPECT_EQ(samples.bad_reads(), 0);
}

// Channel 0 alternates 1 and 2, so its zero level is their mean, 1.5. Channel 1 is a constant -3.
TEST_F(CalculationTest, ZeroLevels) {
    for (std::size_t i = 0; i < 1000; ++i) samples.raw()[i] = {1.0 + i % 2, -3};
    use_gases({});
    samples.set_visible_count(39);
    calc.calculate(0, true);
    EXPECT_FALSE(calc.zero_done());
    samples.set_visible_count(40);  // 5 s at rate 8
    calc.calculate(0, true);
    ASSERT_TRUE(calc.zero_done());
    EXPECT_DOUBLE_EQ(calc.zero_level(0), 1.5);
    EXPECT_DOUBLE_EQ(calc.zero_level(1), -3);

    // In demo mode, both zero levels become -10 right after a reset, with no zero period needed.
    config.demo = true;
    calc.reset();
    calc.calculate(0, true);
    EXPECT_EQ(calc.zero_levels(), (std::array<double, 2>{-10, -10}));
}

// The 3 gases give 7 records. The absolute concentrations 30, 50 and 40 sum to 120, which is
// clamped to 100. Each relative value is absolute / clamped total * 100, so it equals the absolute
// value here.
TEST_F(CalculationTest, RecordsTotalsAndTexts) {
    use_gases({{10, 14}, {14, 18}, {20, 25}});
    fixed = {30, 50, 40};
    // Eight samples 8 above the baseline of 2, divided by rate 8, give area 8.
    for (int i = 84; i < 92; ++i)
        samples.raw()[static_cast<std::size_t>(i)][0] = 10;  // area 8 * 8 / 8
    grow_to(300);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(depths[0], 12.5f);
    const std::vector<CalculatedGaz>& r = published[0];
    ASSERT_EQ(r.size(), 7u);

    EXPECT_EQ(r[0].name, "метан");
    EXPECT_EQ(r[0].parameter_name, "метан_абс");
    EXPECT_EQ(r[0].short_name, "C1");
    EXPECT_EQ(r[0].colour, 255u);
    EXPECT_EQ(r[0].text, "метан: площадь = 8, конц. = 30%");
    EXPECT_EQ(r[0].value_text, " 30% ");
    EXPECT_DOUBLE_EQ(r[0].area, 8);
    EXPECT_DOUBLE_EQ(r[0].peak_value, 10);
    EXPECT_FALSE(r[0].derived);

    EXPECT_EQ(r[3].name, "сумм_газ");
    EXPECT_EQ(r[3].parameter_name, "сумм_газ");
    EXPECT_EQ(r[3].short_name, "GS");
    EXPECT_EQ(r[3].text, "сумм_газ = 100%");
    EXPECT_EQ(r[3].colour, 0u);
    EXPECT_DOUBLE_EQ(r[3].concentration, 100);  // 120 clamped
    EXPECT_TRUE(r[3].derived);

    const double rel[] = {30, 50, 40};
    const char* names[] = {"метан_отн", "этан_отн", "пропан_отн"};
    const char* shorts[] = {"C1r", "C2r", "C3r"};
    for (int i = 0; i < 3; ++i) {
        const CalculatedGaz& x = r[static_cast<std::size_t>(4 + i)];
        EXPECT_EQ(x.name, names[i]);
        EXPECT_EQ(x.parameter_name, names[i]);
        EXPECT_EQ(x.short_name, shorts[i]);
        EXPECT_EQ(x.colour, r[static_cast<std::size_t>(i)].colour);
        EXPECT_DOUBLE_EQ(x.concentration, rel[i]);
        EXPECT_DOUBLE_EQ(x.area, 0);
        EXPECT_TRUE(x.derived);
    }
    EXPECT_EQ(r[5].text, "этан_отн = 50%");

    // published once; later calls change nothing
    grow_to(999);
    EXPECT_EQ(published.size(), 1u);
    EXPECT_EQ(calc.results(), r);
    EXPECT_TRUE(beeps.empty());
}

TEST_F(CalculationTest, ConcentrationClampsAndZeroTotals) {
    struct Case {
        std::vector<double> conc;
        std::vector<double> expected;  // absolute values, then total, then relative
    };
    for (const Case& c : {
             // Absolute values below 0.0001 become 0, negative ones 0 and above 100 clamp to 100.
             // A NaN becomes 0. A total of 0 leaves every relative value at 0.
             Case{{0.00005, 120}, {0, 100, 100, 0, 100}},
             Case{{0, 0}, {0, 0, 0, 0, 0}},
             Case{{0.0001, NAN}, {0.0001, 0, 0.0001, 100, 0}},
             Case{{-5, 2}, {0, 2, 2, 0, 100}},
         }) {
        use_gases({{10, 14}, {14, 18}});
        fixed = c.conc;
        calc.reset();
        samples.set_visible_count(500);
        // With notify off, results are computed but nothing is published.
        calc.calculate(0, false);
        ASSERT_EQ(calc.results().size(), 5u);
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_DOUBLE_EQ(calc.results()[i].concentration, c.expected[i]) << i;
    }
    EXPECT_TRUE(published.empty());
}

// Without notify, finished results wait for confirm. Confirm then publishes them with the depth
// given to calculate and plays two tones; a second confirm does nothing.
TEST_F(CalculationTest, ResultsWaitForTheOperatorWithoutNotify) {
    use_gases({{10, 14}});
    fixed = {1.5};
    calc.confirm();  // nothing ready: nothing happens
    EXPECT_TRUE(published.empty());
    EXPECT_TRUE(beeps.empty());

    samples.set_visible_count(200);
    calc.calculate(7, false);
    EXPECT_TRUE(calc.results_ready());
    EXPECT_TRUE(published.empty());
    calc.confirm();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(depths[0], 7.0f);
    EXPECT_EQ(beeps, (std::vector<std::pair<int, int>>{{1000, 40}, {600, 40}}));
    EXPECT_GT(calc.calculation_time(), 40000);
    calc.confirm();
    EXPECT_EQ(published.size(), 1u);
}

TEST_F(CalculationTest, HeightInsteadOfArea) {
    config.calc_result_from_pick = true;
    use_gases({{10, 14}});
    // Peak value 9 minus the baseline of 2 gives the height of 7 that is used as the result.
    samples.raw()[90][0] = 9;  // baseline 2
    samples.set_visible_count(200);
    calc.calculate(0, true);
    ASSERT_FALSE(calc.results().empty());
    EXPECT_DOUBLE_EQ(calc.results()[0].area, 7);
    EXPECT_DOUBLE_EQ(calc.results()[0].peak_value, 9);
}

// In each case the second gas can never be calculated, so only the first gas's absolute record
// exists. No total or relative records appear, results_ready stays false and confirm publishes
// nothing.
TEST_F(CalculationTest, GasesThatNeverGetAResult) {
    struct Case {
        const char* what;
        std::function<void()> setup;
    };
    for (const Case& c : {
             Case{"window of 5 steps",
                  [&] {
                      // 20..20.625 s is samples 160..165, a window of only 5 steps.
                      use_gases({{10, 14}, {20, 20.625f}});
                  }},
             Case{"negative bound",
                  [&] {
                      use_gases({{10, 14}, {-3, 5}});
                  }},
             Case{"duplicate name",
                  [&] {
                      use_gases({{10, 14}, {20, 24}});
                      gases.gas(1).name = gases.gas(0).name;
                  }},
             Case{"channel the device lacks",
                  [&] {
                      use_gases({{10, 14}, {20, 24}});
                      gases.gas(1).channel = 7;
                  }},
         }) {
        calc.reset();
        c.setup();
        samples.set_visible_count(1000);
        calc.calculate(0, true);
        EXPECT_EQ(calc.results().size(), 1u) << c.what;
        EXPECT_FALSE(calc.results_ready()) << c.what;
        // a repeated name counts as calculated: the list is done by name, not by count
        EXPECT_EQ(calc.all_calculated(), std::string(c.what) == "duplicate name") << c.what;
        calc.confirm();
    }
    EXPECT_TRUE(published.empty());
    EXPECT_EQ(samples.bad_reads(), 0);
}

// The null function throws out of calculate. The lock is then tried from another thread to show
// that the exception did not leave it taken.
TEST_F(CalculationTest, UnboundConcentrationFunctionThrowsAndReleasesTheLock) {
    use_gases({{10, 14}});
    calc.concentration_function = nullptr;
    samples.set_visible_count(200);
    EXPECT_THROW(calc.calculate(0, true), std::bad_function_call);
    bool free = false;
    std::thread([&] {
        free = lock.try_lock();
        if (free) lock.unlock();
    }).join();
    EXPECT_TRUE(free);
}

// Absolute records follow the order in which gases finish, not list order, and relative records
// follow the same order. Ethane has 30 of the total of 40, which gives 75. absolute_record finds
// the record by gas index wherever it sits.
TEST_F(CalculationTest, GasesFinishingOutOfListOrder) {
    use_gases({{30, 34}, {10, 14}});  // the second gas's window comes first
    fixed = {10, 30};
    grow_to(400);
    const auto& r = calc.results();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].name, "этан");
    EXPECT_EQ(r[3].name, "этан_отн");
    EXPECT_DOUBLE_EQ(r[3].concentration, 75);
    EXPECT_EQ(r[3].short_name, "C2r");
    EXPECT_EQ(r[4].name, "метан_отн");
    EXPECT_EQ(calc.absolute_record(0), &r[1]);
}

// Bytes written out by hand: "CALC", 0, the gas count, then per gas three doubles.
TEST_F(CalculationTest, WriteResults) {
    use_gases({{10, 14}, {14, 18}, {30, 34}});
    fixed = {0.5, 2, 0};
    samples.raw()[90][0] = 4;        // gas 0: area (4 - 2) / 8, peak 4
    samples.set_visible_count(200);  // the third gas is not calculated yet
    calc.calculate(0, true);
    ASSERT_EQ(calc.results().size(), 2u);
    std::ostringstream out;
    calc.write_results(out);
    const std::string expected = std::string("CALC\0", 5) + std::string("\x03\0\0\0", 4) +
                                 // 0.5, 0.25, 4
                                 std::string("\0\0\0\0\0\0\xE0\x3F", 8) +
                                 std::string("\0\0\0\0\0\0\xD0\x3F", 8) +
                                 std::string("\0\0\0\0\0\0\x10\x40", 8) +
                                 // 2, 0, 2
                                 std::string("\0\0\0\0\0\0\0\x40", 8) + std::string(8, '\0') +
                                 std::string("\0\0\0\0\0\0\0\x40", 8) +
                                 // not calculated: zeros
                                 std::string(24, '\0');
    EXPECT_EQ(out.str(), expected);

    // An empty list writes only the header and a count of 0.
    use_gases({});
    std::ostringstream none;
    calc.write_results(none);
    EXPECT_EQ(none.str(), std::string("CALC\0\0\0\0\0", 9));
}

// The triangle rises from 2 at sample 68 to 24 at 90, and falls by 1.375 per sample back to 2 at
// 106. Correction widens the working window to 68/8 = 8.5 .. 106/8 = 13.25 s, while the nominal
// 10..12 s stays as it was.
TEST_F(CalculationTest, CorrectionMovesOnlyTheWorkingWindow) {
    config.retention_correction = true;
    // A triangle from sample 68 (rising to 90, falling to 106) in a window of 80..96.
    for (int i = 68; i <= 90; ++i) samples.raw()[static_cast<std::size_t>(i)][0] = 2 + i - 68;
    for (int i = 90; i <= 106; ++i)
        samples.raw()[static_cast<std::size_t>(i)][0] = 24 - (i - 90) * 1.375;
    use_gases({{10, 12}});
    grow_to(300);
    ASSERT_EQ(calc.results().size(), 3u);
    EXPECT_FLOAT_EQ(gases.gas(0).working_start, 8.5f);
    EXPECT_FLOAT_EQ(gases.gas(0).working_end, 106 / 8.0f);
    EXPECT_EQ(gases.gas(0).start, 10);
    EXPECT_EQ(gases.gas(0).end, 12);
    // measured over the corrected window, corrected at the first call that could measure it
    samples.set_visible_count(128);
    EXPECT_DOUBLE_EQ(calc.results()[0].area,
                     peaks::measure_peak(samples, 0, {68, 106}, 8, false).square);
}

// The trace file <folder>_calc.log is written only after a threshold is set. Its first line shows
// gas 0's window as sample indexes 80..112 and the levels measured there.
TEST_F(CalculationTest, TraceWritesOnlyWhenEnabled) {
    use_gases({{10, 14}});
    std::string dir = testing::TempDir();
    calc.set_folder(dir);
    std::remove((dir + "_calc.log").c_str());
    samples.set_visible_count(200);
    calc.calculate(0, true);
    EXPECT_FALSE(std::ifstream(dir + "_calc.log").good());

    calc.reset();
    calc.trace_log().set_threshold(1);
    calc.calculate(0, true);
    std::ifstream in(dir + "_calc.log");
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_NE(first.find(": Gaz 0 ch0 index(80, 112) gaz_null = 2,000000 pick_value = 2,000000 "
                         "max_value = 0,000000 square = 0,000000"),
              std::string::npos)
        << first;
    EXPECT_NE(second.find(":  percent = 0,000000"), std::string::npos) << second;
    std::remove((dir + "_calc.log").c_str());
}

// A whole two-channel analysis of known peaks: with a linear calibration through the origin
// every concentration matches the truth within 1 %, and every gas is calculated at the first
// call after its window is followed by "correct_gas_seconds" of signal.
class SyntheticAnalysis : public CalculationTest, public testing::WithParamInterface<bool> {};

// Gases 2 and 4, and their peaks, are on channel 1. Six gases give 13 records, published once.
TEST_P(SyntheticAnalysis, ConcentrationsMatchTheTruth) {
    config.retention_correction = GetParam();
    config.max_channels = 2;
    synth::ChromatogramShape shape;
    shape.rate = 8;
    shape.duration_s = 120;
    shape.channels = 2;
    shape.baseline = {5, -2};
    shape.drift_per_s = {0.004, -0.003};
    shape.noise = 0.05;
    shape.seed = 2024;
    // the default windows: 10-14, 14-18, 20-25, 27-33, 35-41, 42-53
    shape.peaks = {{12, 80, 0.35, 0}, {16.1, 40, 0.3, 0}, {22.5, 60, 0.45, 1},
                   {30, 25, 0.55, 0}, {38, 30, 0.6, 1},   {47.5, 20, 1.0, 0}};
    synth::SyntheticChromatogram chrom(shape);
    samples = CheckedSamples::from(chrom);
    gases.set_defaults();
    for (int g : {2, 4}) gases.gas(g).channel = 1;

    // calibration: area 100 is 1 %
    EtalonStorage store;
    store.gas_count_source = [&] { return gases.count(); };
    GazEtalLine& line = store.lines.emplace_back();
    // Every calibration point maps area 100 to 1 %, so the truth is the peak area divided by 100.
    line.points.assign(6, GazEtalPoint{1.0, 100.0});
    calc.concentration_function = [&](int g, double area, LogBase* t) {
        return store.concentration(g, area, t);
    };

    std::vector<int> first_seen(6, -1);
    // Notes the first visible count at which each gas gets an absolute record.
    for (int n = 0; n <= chrom.point_count(); ++n) {
        samples.set_visible_count(n);
        calc.calculate(0, true);
        for (int g = 0; g < 6; ++g)
            if (first_seen[static_cast<std::size_t>(g)] < 0 && calc.absolute_record(g))
                first_seen[static_cast<std::size_t>(g)] = n;
    }
    ASSERT_EQ(published.size(), 1u);
    ASSERT_EQ(published[0].size(), 13u);
    for (int g = 0; g < 6; ++g) {
        const Gaz& gas = gases.gas(g);
        long long e = static_cast<long long>(gas.end * 8.0);
        // The first sight of each gas must be exactly its window end in samples plus 32, which is
        // 4 s at rate 8.
        EXPECT_EQ(first_seen[static_cast<std::size_t>(g)], e + 32) << gas.name;
        const double truth = synth::peak_area(shape.peaks[static_cast<std::size_t>(g)]) / 100;
        const CalculatedGaz* r = calc.absolute_record(g);
        ASSERT_NE(r, nullptr);
        EXPECT_NEAR(r->concentration, truth, truth * 0.01) << gas.name;
    }
    int moved = 0;
    // Counts the gases whose working window differs from the nominal one. Some must move with
    // correction on, and none with it off.
    for (const Gaz& g : gases.gases) moved += g.working_start != g.start || g.working_end != g.end;
    if (GetParam())
        EXPECT_GT(moved, 0);
    else
        EXPECT_EQ(moved, 0);
    EXPECT_EQ(samples.bad_reads(), 0);
}

INSTANTIATE_TEST_SUITE_P(Correction, SyntheticAnalysis, testing::Bool());

// Arbitrary gas lists, rates, cycle lengths and signal lengths, with the correction on and
// off: no read outside the signal and no crash.
TEST_F(CalculationTest, BadInputNeverReadsOutsideTheSignal) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int round = 0; round < 400; ++round) {
        int n = static_cast<int>(unit(gen) * 200);
        VectorSamples::Points pts(static_cast<std::size_t>(n));
        for (auto& p : pts) p = {unit(gen) * 50, unit(gen) * 50 - 25};
        samples = CheckedSamples(std::move(pts));
        config.samples_per_second = static_cast<float>(0.2 + unit(gen) * 15);
        config.program_times[6] = static_cast<int>(unit(gen) * 40);
        config.retention_correction = round % 2 == 0;
        config.correct_gas_seconds = static_cast<float>(unit(gen) * 6 - 1);
        config.zero_calc_seconds = static_cast<int>(unit(gen) * 30 - 5);
        gases.resize(0);
        int count = 1 + static_cast<int>(unit(gen) * 6);
        for (int g = 0; g < count; ++g) {
            float a = static_cast<float>(unit(gen) * 30 - 2);
            float b = a + static_cast<float>(unit(gen) * 20 - 1);
            Gaz& gas = gases.gases.emplace_back(std::to_string(g), "g", a, b, 0,
                                                static_cast<int>(unit(gen) * 2.2));
            (void)gas;
        }
        calc.reset();
        // The visible count grows in random steps of 1..20, followed by a final call on the full
        // signal and a write of the results.
        for (int k = 0; k <= n; k += 1 + static_cast<int>(unit(gen) * 20)) {
            samples.set_visible_count(k);
            calc.calculate(0, true);
        }
        samples.set_visible_count(n);
        calc.calculate(0, true);
        std::ostringstream out;
        calc.write_results(out);
        ASSERT_EQ(samples.bad_reads(), 0) << "round " << round;
    }
}

}  // namespace
