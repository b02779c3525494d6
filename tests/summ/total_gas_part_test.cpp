// The built-in analyzer of a type-1 device and the link's total-gas part: readings in percent,
// the zero setting, the one-second averages, what reaches the main thread, presence, and the
// main loop's total-gas indicator.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "lib/clock.h"
#include "lib/lock.h"
#include "lib/mess_caller.h"
#include "settings/configuration.h"
#include "summ/total_gas_part.h"

namespace {

constexpr double second = 1.0 / 86400.0;

class BuiltinAnalyzer : public ::testing::Test {
protected:
    BuiltinAnalyzer() : part(lock, calls, clock) {
        config.device_type = device_tiron;
        config.summ_use = true;
        part.set_builtin_settings(summ::BuiltinSettings{true, 0, 10});
        part.wire([this] { return depth; }, [this](double v) { sent.push_back(v); });
        missing = part.analyzer_missing.connect(
            [this](const std::string& caption, const std::string& text) {
                errors.push_back(caption + "|" + text);
            });
    }
    void move_clock(double days) { clock.set_date_time(clock.now() + days); }
    // A status-5 frame carrying the given voltage.
    void frame_volts(double volts) {
        std::int32_t presence = 0;
        part.total_gas_frame(5, volts * 8191.0 / 10.0, presence);
    }

    Configuration config;
    lib::lock_object lock;
    lib::MessCaller calls;
    lib::ManualClock clock{46000.5};
    TotalGasPart part;
    boost::signals2::scoped_connection missing;
    float depth = 0;
    std::vector<double> sent;
    std::vector<std::string> errors;
};

TEST_F(BuiltinAnalyzer, FrameValueToPercent) {
    struct Case {
        double v;
        float null_shift;
        double max10;
        double percent;
    };
    const Case cases[] = {
        {8191, 0, 10, 10.0},      {0, -0.5f, 10, 0.0},  // negative: stored as 0
        {8191.0 / 2, 0, 10, 5.0}, {8191, -1, 20, 18.0}, {819.1, 0.5f, 10, 1.5},
    };
    for (const Case& c : cases) {
        part.set_builtin_settings(summ::BuiltinSettings{true, c.null_shift, c.max10});
        move_clock(2 * second);  // each reading closes the window on its own
        std::int32_t presence = 0;
        part.total_gas_frame(5, c.v, presence);
        EXPECT_EQ(presence, 1);
        EXPECT_NEAR(part.summ_value(), c.percent, 1e-6) << c.v;
    }
}

TEST_F(BuiltinAnalyzer, AnnouncementAndUnusedAnalyzerGiveNoReading) {
    std::int32_t presence = 0;
    part.total_gas_frame(4, 8191, presence);
    EXPECT_EQ(presence, 1);
    part.set_builtin_settings(summ::BuiltinSettings{false, 0, 10});
    presence = 2;
    part.total_gas_frame(5, 8191, presence);
    EXPECT_EQ(presence, 1);
    EXPECT_EQ(part.summ_value(), 0);
    EXPECT_EQ(calls.process_pending(), 0u);
}

TEST_F(BuiltinAnalyzer, ZeroSettingFollowsTheHighestVoltage) {
    part.begin_zero_setting();
    EXPECT_FALSE(part.data_received());
    frame_volts(0.20);
    // Settings handed over meanwhile (a new total-gas run) keep the shift found so far.
    part.set_builtin_settings(summ::BuiltinSettings{true, 0, 10});
    for (double v : {0.35, 0.30}) frame_volts(v);
    EXPECT_NEAR(part.null_shift(), -0.35f, 1e-6);
    EXPECT_TRUE(part.data_received());
    EXPECT_EQ(calls.process_pending(), 0u);  // no reading meanwhile
    // The dialog takes the shift back into the configuration; clean air now reads zero.
    EXPECT_NEAR(part.end_zero_setting(), -0.35f, 1e-6);
    frame_volts(0.35);
    EXPECT_NEAR(part.summ_value(), 0.0, 1e-6);
}

TEST_F(BuiltinAnalyzer, OneSecondAverages) {
    part.add_summ_value(7, false);  // the first reading closes the (empty) first window
    EXPECT_EQ(part.summ_value(), 7);
    const double start = clock.now();
    const struct { double at_s, reading; } readings[] = {{0.0, 1}, {0.4, 2}, {0.8, 3}, {1.1, 100}};
    for (const auto& r : readings) {
        clock.set_date_time(start + r.at_s * second);
        part.add_summ_value(r.reading, false);
    }
    // The reading at 1.1 s closes the window: the average is that of the first three.
    EXPECT_DOUBLE_EQ(part.summ_value(), 2.0);
    EXPECT_EQ(calls.process_pending(), 2u);
    EXPECT_EQ(sent, (std::vector<double>{7, 2}));
    ASSERT_EQ(part.history().point_count(), 2u);
    EXPECT_EQ(part.history().time_at(1), start + 1.1 * second);
    EXPECT_EQ(part.history().value_at(1, 0), 2.0f);
}

TEST(SummAverager, NegativeReadingsCountAsZero) {
    summ::SummAverager a;
    EXPECT_EQ(a.add(1.0, -3), 0.0);
    EXPECT_EQ(a.add(1.0, -3), std::nullopt);
    EXPECT_EQ(a.add(1.0, 4), std::nullopt);
    EXPECT_EQ(a.add(1.0 + 2 * second, 0), 2.0);
}

TEST_F(BuiltinAnalyzer, HistoryTakesTheDepthToHundredths) {
    depth = 1234.5678f;
    part.add_summ_value(1, false);
    calls.process_pending();
    ASSERT_EQ(part.history().point_count(), 1u);
    EXPECT_NEAR(part.history().depth_at(0, 0), 1234.56, 1e-3);
    EXPECT_EQ(summ::truncate_depth(12.349), 12.34);
    EXPECT_EQ(summ::truncate_depth(0.009), 0.0);
}

TEST_F(BuiltinAnalyzer, MissingAnalyzerIsToldAndNothingRecorded) {
    part.add_summ_value(3, false);
    calls.process_pending();
    // Within the same second: told all the same.
    move_clock(0.2 * second);
    part.add_summ_value(0, true);
    calls.process_pending();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], std::string("  ОШИБКА|") + TotalGasPart::missing_text);
    EXPECT_EQ(part.history().point_count(), 1u);
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(BuiltinAnalyzer, PostedAverageOfAGonePartIsDropped) {
    {
        TotalGasPart gone(lock, calls, clock);
        gone.add_summ_value(1, false);
    }
    EXPECT_EQ(calls.process_pending(), 1u);  // ran, and did nothing
}

// The acquisition thread works out frames while the main thread hands over new settings and
// runs a zero setting: each frame sees one whole set of settings.
TEST_F(BuiltinAnalyzer, SettingsChangeWhileTheAcquisitionRuns) {
    std::atomic<bool> done{false};
    std::thread acquisition([&] {
        while (!done.load()) {
            std::int32_t presence = 0;
            part.total_gas_frame(5, 8191, presence);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        part.set_builtin_settings(summ::BuiltinSettings{true, -0.5f * (i % 2), 10.0 + i % 3});
        if (i == 1000) part.begin_zero_setting();
    }
    while (!part.data_received()) std::this_thread::yield();
    done.store(true);
    acquisition.join();
    // A zero setting of a full-scale signal ends with the shift -10 V.
    EXPECT_NEAR(part.end_zero_setting(), -10.0f, 1e-4);
}

TEST(Presence, HalfASecondWithoutATotalGasFrame) {
    // 8 points a second of 50 frames: half a second is 200 frames.
    struct Case {
        std::int32_t presence;
        int mode;
        long long samples;
        std::int32_t after;
    };
    const Case cases[] = {
        {0, 1, 200, 0},  {0, 1, 201, 2},
        {1, 1, 5000, 1}, {0, 0, 5000, 0},  // an analysis run never decides
        {2, 1, 201, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(summ::presence_after_frame(c.presence, c.mode, c.samples, 50, 8.0), c.after)
            << c.presence << " " << c.mode << " " << c.samples;
}

TEST(Presence, MissingIsReportedOnce) {
    struct Case {
        std::int32_t type, stored, presence;
        bool use, missing;
    };
    const Case cases[] = {
        {1, 0, 2, true, true},   {1, 1, 2, true, true},  {1, 2, 2, true, false},
        {1, 0, 2, false, false}, {1, 0, 1, true, false}, {0, 0, 2, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(summ::analyzer_missing(c.type, c.stored, c.presence, c.use), c.missing)
            << c.type << c.stored << c.presence << c.use;
}

TEST_F(BuiltinAnalyzer, IndicatorValueBySource) {
    part.set_summ_value(5);
    // Type 1: the link's own value.
    config.summ_show = true;
    EXPECT_EQ(summ::SummPrinter().tick({}, refresh_total_gas(config, part, nullptr, 9), 2),
              "summ 5.00");
    // Type 0: the reader's reading (none here: 0) becomes the link's value, also unshown,
    // so the threshold start sees it.
    config.device_type = device_pg4dm;
    config.summ_show = false;
    EXPECT_EQ(refresh_total_gas(config, part, nullptr, 9), std::nullopt);
    EXPECT_EQ(part.summ_value(), 0);
    // Without an analyzer: the station's value.
    config.summ_use = false;
    config.summ_show = true;
    config.porog_po_summe_type = true;
    EXPECT_EQ(refresh_total_gas(config, part, nullptr, 9), 9);
}

TEST(SummPrinter, AtMostOnceASecond) {
    summ::SummPrinter p;
    const summ::SummPrinter::Clock::time_point t0{};
    using std::chrono::milliseconds;
    EXPECT_EQ(p.tick(t0, 1.234, 1), "summ 1.2");
    EXPECT_EQ(p.tick(t0 + milliseconds(999), 2.0, 1), std::nullopt);
    EXPECT_EQ(p.tick(t0 + milliseconds(1000), std::nullopt, 1), std::nullopt);
    EXPECT_EQ(p.tick(t0 + milliseconds(1040), 2.0, 0), "summ 2");
}

}  // namespace
