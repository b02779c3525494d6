#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "lib/lock.h"
#include "lib/mess_caller.h"
#include "link/demo_generator.h"
#include "link/tavro.h"
#include "link/tavro_thread.h"
#include "settings/configuration.h"
#include "tavro_fake_device.h"

namespace {

// Readings taken as millivolts as they are: 1000 × U / D = 1.
AcquisitionSettings unit_scale(int device_type = 0, float rate = 8) {
    AcquisitionSettings s;
    s.device_type = device_type;
    s.samples_per_second = rate;
    s.adc_bits = 0;
    s.adc_ranges = 1;
    s.adc_input_voltage = 0.001;
    return s;
}

AcqFrame frame(int counter, double ch1, double ch2 = 0) {
    AcqFrame f;
    f.counter = counter;
    f.values = {ch1, ch2};
    return f;
}

std::vector<CurvePoint> feed(PointBuilder& b, const std::vector<AcqFrame>& frames) {
    std::vector<CurvePoint> points;
    for (const auto& f : frames) b.feed(f, [&](const CurvePoint& p) { points.push_back(p); });
    return points;
}

}  // namespace

TEST(TavroCounter, WrapsFromTheUpperHalfAndStepsBackOtherwise) {
    struct Case {
        int previous, current, samples;
    };
    for (const Case c : {Case{125, 126, 1}, Case{126, 127, 1}, Case{127, 0, 1}, Case{0, 1, 1},
                         Case{120, 2, 10}, Case{0, 57, 57}, Case{5, 5, 0}, Case{100, 35, 63},
                         Case{10, 75, 65},  // 64 lost without a wrap
                         // Steps back: the count goes back, it is no loss of 100-odd frames.
                         Case{50, 40, -10}, Case{100, 90, -10}, Case{64, 0, -64}, Case{1, 0, -1}})
        EXPECT_EQ(counter_step(c.previous, c.current), c.samples)
            << c.previous << " -> " << c.current;
}

TEST(TavroTrimmedMean, DropsTwentyAtEachEnd) {
    std::vector<double> equal(50, 3.25);
    EXPECT_DOUBLE_EQ(trimmed_mean(equal.data(), 50), 3.25);

    std::vector<double> spiked(50, 1.0);
    for (int i = 0; i < 50; i += 5) spiked[i] = 1e9;   // 10 huge spikes up
    for (int i = 2; i < 50; i += 5) spiked[i] = -1e9;  // 10 down
    EXPECT_DOUBLE_EQ(trimmed_mean(spiked.data(), 50), 1.0);

    std::vector<double> ramp;
    for (int i = 1; i <= 50; ++i) ramp.push_back(i);
    EXPECT_DOUBLE_EQ(trimmed_mean(ramp.data(), 50), 25.5);  // mean of 21 .. 30

    EXPECT_EQ(trimmed_mean(ramp.data(), 40), 0.0);  // nothing left
}

TEST(TavroPointBuilder, LostFramesAreInterpolated) {
    // A first frame with counter 50 adds 50 samples ramping from 0 to its reading: the trimmed
    // mean of 100, 200, .. 5000 is the mean of 2100 .. 3000.
    PointBuilder b(unit_scale());
    auto points = feed(b, {frame(50, 5000, -5000)});
    ASSERT_EQ(points.size(), 1u);
    EXPECT_DOUBLE_EQ(points[0].values[0], 2550);
    EXPECT_DOUBLE_EQ(points[0].values[1], -2550);
    EXPECT_EQ(b.sample_count(), 50);

    // Counter 2 after 120 across the wrap: 10 samples between the two readings.
    PointBuilder w(unit_scale());
    std::vector<AcqFrame> frames;
    for (int c = 1; c <= 120; ++c) frames.push_back(frame(c, 0));
    frames.push_back(frame(2, 1000));
    points = feed(w, frames);
    EXPECT_EQ(w.sample_count(), 130);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_DOUBLE_EQ(points[0].values[0], 0);
    // The second point holds samples 51 .. 100, all zero.
    EXPECT_DOUBLE_EQ(points[1].values[0], 0);
}

TEST(TavroPointBuilder, ScalesToMillivolts) {
    AcquisitionSettings s;  // 14 bits, 4 ranges of ratio 10, 2.5 V
    s.device_type = 2;      // one frame per point: the reading itself
    PointBuilder b(s);
    auto points = feed(b, {frame(1, 16384000.0 / 2.5, 1638.4)});
    ASSERT_EQ(points.size(), 1u);
    EXPECT_DOUBLE_EQ(points[0].values[0], 1000.0);
    EXPECT_NEAR(points[0].values[1], 0.25e-3 * 1000, 1e-12);
}

TEST(TavroPointBuilder, SecondsFollowTheSampleCount) {
    // 8 points per second of 50 frames: the eighth point carries second 1.
    PointBuilder b(unit_scale(0, 8));
    std::vector<AcqFrame> frames;
    for (int i = 1; i <= 400 * 3; ++i) frames.push_back(frame(i & 0x7F, 1));
    const auto points = feed(b, frames);
    ASSERT_EQ(points.size(), 24u);
    EXPECT_EQ(points[6].seconds, 0);
    EXPECT_EQ(points[7].seconds, 1);
    EXPECT_EQ(points[23].seconds, 3);
    EXPECT_DOUBLE_EQ(points[23].values[0], 1);
}

TEST(TavroRate, MeasuredAtTheEndOfTheCycle) {
    struct Case {
        double elapsed;
        long long frames;
        int duration;
        float before;
        std::optional<float> after;
    };
    for (const Case c : {Case{160.5, 1600, 160, 8.0f, 10.0f}, Case{164, 1600, 160, 8.0f, {}},
                         Case{160, 720, 160, 8.0f, 10.0f},  // 4.5 is no rate
                         Case{160, 1920, 160, 12.0f, {}}, Case{1, 10, 0, 3.0f, 10.0f}}) {
        const auto got = TTavroThread::measure_rate(c.elapsed, c.frames, c.duration, c.before);
        EXPECT_EQ(got.has_value(), c.after.has_value()) << c.elapsed << " " << c.frames;
        if (got && c.after) {
            EXPECT_FLOAT_EQ(*got, *c.after);
        }
    }
}

TEST(TavroDemo, RunsOneHundredThirtySecondsOfSamples) {
    DemoGenerator demo(8, 50, 7, false);
    PointBuilder b(unit_scale(0, 8));
    std::vector<CurvePoint> points;
    std::vector<AcqFrame> markers;
    int samples = 0;
    while (!demo.exhausted()) {
        AcqFrame f;
        ASSERT_EQ(demo.next(f), rc_ok);
        EXPECT_EQ(f.counter, samples & 0x7F);
        if (samples % 1600 == 0)
            markers.push_back(f);
        else
            EXPECT_EQ(f.status, 0);
        b.feed(f, [&](const CurvePoint& p) { points.push_back(p); });
        ++samples;
    }
    EXPECT_EQ(samples, 52000);
    EXPECT_EQ(points.size(), 1039u);  // the first sample adds none
    ASSERT_GE(markers.size(), 4u);
    EXPECT_EQ(markers[0].status, 4);
    EXPECT_EQ(markers[1].status, 5);
    EXPECT_EQ(markers[1].values[0], markers[0].values[0]);  // status 5 repeats the value
    EXPECT_EQ(markers[0].values[1], 5000);                  // before 5 s of samples
    for (const auto& m : markers) {
        EXPECT_GE(m.values[0], 0);
        EXPECT_LE(m.values[0], 8190);
        EXPECT_GE(m.values[1], 5000);
    }
}

// The link with a scripted device: the run on its thread, points through the call queue.
class TavroLink : public ::testing::Test {
protected:
    TavroLink() : link(config, lock, calls) {
        config.device_type = device_pg4dm;
        config.adc_bits = 0;
        config.adc_ranges = 1;
        config.adc_input_voltage = 0.001;
        link.device_factory = [this] { return std::make_unique<FakeDevice>(script); };
    }

    // Drains the queue until the run has ended.
    bool run_to_end() {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!link.idle()) {
            calls.process_pending();
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    Configuration config;
    lib::lock_object lock;
    lib::MessCaller calls;
    std::shared_ptr<FakeDeviceScript> script = std::make_shared<FakeDeviceScript>();
    Tavro link;
};

TEST_F(TavroLink, RunEndsAtTheEndFrameWithItsPoints) {
    script->frames = steady_frames(400, 7);
    ASSERT_TRUE(link.start_analysis());
    EXPECT_FALSE(link.idle());
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(link.link_status(), rc_end_marker);
    EXPECT_EQ(link.point_count(), 8);
    EXPECT_DOUBLE_EQ(link.raw_value(7, 0), 7);
    EXPECT_EQ(link.elapsed_seconds, 1);
    EXPECT_EQ(script->closed.load(), 1);  // the port is closed with the run
    ASSERT_EQ(script->programs().size(), 1u);
}

TEST_F(TavroLink, SilenceEndsTheRunAndAStartFailureSaysWhy) {
    script->frames = steady_frames(60, 1);
    script->final_code = rc_timeout;
    ASSERT_TRUE(link.start_analysis());
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(link.link_status(), rc_timeout);

    EXPECT_FALSE(link.start_failed());

    // A failed start ends the run without points: the last chromatogram stays.
    script->answers = false;
    ASSERT_TRUE(link.start_analysis());
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(link.link_status(), rc_timeout);
    EXPECT_TRUE(link.start_failed());
    EXPECT_EQ(script->closed.load(), 2);  // the port of a failed handshake is closed at once
    EXPECT_EQ(link.point_count(), 1);

    script->opens = false;
    ASSERT_TRUE(link.start_analysis());
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(link.link_status(), rc_port_error);
    EXPECT_TRUE(link.start_failed());
}

// The handshake waits on the run's thread: the caller gets control back while the device has
// not answered, the program it sends is the one asked for, and a stop cuts the wait short.
TEST_F(TavroLink, StartReturnsWhileTheDeviceIsStillSilent) {
    script->frames = steady_frames(400, 3);
    script->hold_answer();
    link.set_port("/dev/ttyFAKE", 19200, 0, 0);
    link.program = {1, 2, 3, 4, 5, 6, 7, 8, 0};
    ASSERT_TRUE(link.start_analysis());
    link.program[0] = 99;  // a warm-up restores its program at once
    ASSERT_TRUE(script->wait_in_handshake());
    EXPECT_TRUE(link.starting());
    EXPECT_FALSE(link.start_analysis());  // one run at a time
    script->release_answer();
    ASSERT_TRUE(run_to_end());
    EXPECT_FALSE(link.start_failed());
    EXPECT_EQ(link.point_count(), 8);
    ASSERT_EQ(script->programs().size(), 1u);
    EXPECT_EQ(script->programs()[0], (devproto::DeviceProgram{1, 2, 3, 4, 5, 6, 7, 8, 0}));

    script->hold_answer();
    ASSERT_TRUE(link.start_analysis());
    ASSERT_TRUE(script->wait_in_handshake());
    EXPECT_TRUE(link.stop());
    EXPECT_FALSE(script->in_handshake());
    EXPECT_TRUE(link.idle());
    calls.process_pending();
    EXPECT_EQ(link.point_count(), 8);  // nothing of the stopped start reached the curves
    EXPECT_EQ(script->closed.load(), 2);
}

TEST_F(TavroLink, PointsStopAtTheScreenSize) {
    config.screen_seconds = 2;
    script->frames = steady_frames(400 * 4, 1);
    ASSERT_TRUE(link.start_analysis());
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(link.point_count(), 23);  // seconds 0 .. 2: the points up to the 23rd
    EXPECT_EQ(link.raw_curve().back().seconds, 2);
}

TEST_F(TavroLink, StopEndsARunAtOnceAndIgnoresWhatItPosted) {
    script->frames = steady_frames(400, 1);
    script->hold_end = true;  // the device keeps the cycle going
    ASSERT_TRUE(link.start_analysis());
    EXPECT_TRUE(link.stop());
    EXPECT_TRUE(link.idle());
    calls.process_pending();
    EXPECT_EQ(link.point_count(), 0);
    EXPECT_FALSE(link.stop());
}

TEST_F(TavroLink, SeparationKeepsAboveTheFloor) {
    config.gh_points = 3;
    config.gh_koeff = 0.4;
    link.floor = {-5, 0};
    const double raw[] = {1, 2, 4, 8, 6, 5, -20};
    for (double v : raw) {
        CurvePoint p;
        p.values = {v, v};
        link.add_point(p);
    }
    // Points 0 .. 3 are copied as they are.
    for (int i = 0; i <= 3; ++i) EXPECT_DOUBLE_EQ(link.separated_value(i, 0), raw[i]);
    const auto separated = [&](int n) {
        const double s = (raw[n - 1] - raw[n]) / 9 + (raw[n - 2] - raw[n - 1]) / 4;
        return raw[n] - s / 3 / 0.04;
    };
    EXPECT_NEAR(link.separated_value(4, 0), separated(4), 1e-9);
    EXPECT_NEAR(link.separated_value(5, 0), std::max(separated(5), -5.0), 1e-9);
    EXPECT_DOUBLE_EQ(link.separated_value(6, 0), -5.0);  // the floor of channel 1
    EXPECT_DOUBLE_EQ(link.separated_value(6, 1), 0.0);   // and of channel 2

    // gh_points 1: the raw curve limited by the floor.
    config.gh_points = 1;
    CurvePoint low;
    low.values = {-30, 3};
    link.add_point(low);
    EXPECT_DOUBLE_EQ(link.separated_value(7, 0), -5.0);
    EXPECT_DOUBLE_EQ(link.separated_value(7, 1), 3.0);

    // The view: raw as the main series, separated over the floor as the second; only new points.
    std::vector<CurvePoint> view;
    link.copy_to_view(view);
    ASSERT_EQ(view.size(), 8u);
    EXPECT_DOUBLE_EQ(view[7].values[0], -30);
    EXPECT_DOUBLE_EQ(view[7].second[0], 0);
    EXPECT_DOUBLE_EQ(view[7].second[1], 3);
    view[0].values[0] = 99;
    link.add_point(low);
    link.copy_to_view(view);
    EXPECT_EQ(view.size(), 9u);
    EXPECT_DOUBLE_EQ(view[0].values[0], 99);
}

TEST_F(TavroLink, TypeOneWithoutItsAnalyzerIsToldOnce) {
    config.device_type = device_tiron;
    config.summ_use = true;
    config.summ_present = 0;
    // The total-gas part works on the settings the main thread hands it.
    link.summ().set_builtin_settings(summ::BuiltinSettings::from(config));
    int told = 0;
    boost::signals2::scoped_connection telling = link.analyzer_missing.connect([&] { ++told; });
    script->frames = steady_frames(400, 1);  // no total-gas frame in the total-gas mode
    ASSERT_TRUE(link.start_summator());
    EXPECT_TRUE(link.summator_mode());
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(told, 1);
    EXPECT_EQ(config.summ_present, 2);
    EXPECT_EQ(script->summator_commands.load(), 1);
    EXPECT_EQ(link.point_count(), 0);  // a total-gas run adds no points

    // A status-5 frame of a present analyzer goes to the total-gas part.
    config.summ_present = 0;
    AcqFrame announce = frame(1, 0);
    announce.status = 4;
    AcqFrame reading = frame(2, 4095);
    reading.status = 5;
    script->frames = {announce, reading};
    ASSERT_TRUE(link.start_summator());
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(config.summ_present, 1);
    // The reading reached the total-gas part: the first one closes its (empty) first second.
    EXPECT_NEAR(
        link.summ().summ_value(),
        summ::builtin_percent(summ::builtin_volts(4095), config.summ_null, config.summ_max10),
        1e-9);
    EXPECT_EQ(told, 1);
}

TEST_F(TavroLink, DemonstrationRunsWithoutAPort) {
    config.demo = true;
    link.pace_demo = false;
    config.adc_bits = 14;
    config.adc_ranges = 4;
    config.adc_input_voltage = 2.5;
    double started = 0;
    link.set_start_time = [&](double t) { started = t; };
    ASSERT_TRUE(link.start_analysis());
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(link.link_status(), rc_ok);
    EXPECT_GT(started, 0);
    EXPECT_EQ(script->opened.load(), 0);
    // Seconds 0 .. 120 of the 1039 points reach the curve.
    EXPECT_EQ(link.point_count(), 967);
}

// The demonstration is a device: it accepts the program and hands out its samples in batches
// of ten points, ending by itself.
TEST(TavroDemoDevice, AnswersAndStreamsInPacedBatches) {
    AcquisitionSettings s = unit_scale(0, 8);
    s.demo = true;
    auto device = make_demo_device(s, 7, false);
    ASSERT_TRUE(device->open(s));
    EXPECT_TRUE(device->send_program(devproto::DeviceProgram{}));
    DemoGenerator same(8, 50, 7, false);
    std::vector<AcqFrame> frames;
    std::size_t batches = 0;
    while (!device->exhausted()) {
        const std::size_t before = frames.size();
        ASSERT_EQ(device->read_frames(frames), rc_ok);
        ++batches;
        if (!device->exhausted()) {
            EXPECT_EQ(frames.size() - before, 500u);
        }
    }
    EXPECT_EQ(frames.size(), 52000u);
    EXPECT_EQ(batches, 104u);
    for (std::size_t i = 0; i < frames.size(); i += 997) {
        AcqFrame f;
        while (same.sample_number() <= static_cast<long long>(i)) same.next(f);
        EXPECT_EQ(frames[i].values, f.values) << i;
    }
    device->cancel();
    EXPECT_FALSE(device->send_program(devproto::DeviceProgram{}));
}

TEST(TavroPointBuilder, ACounterSteppingBackShiftsNothing) {
    // 300 frames, the counter going back 5 once after frame 200: the points after it keep
    // their place (no 123 frames of interpolated gap) and the seconds never jump ahead.
    PointBuilder b(unit_scale(0, 8));
    std::vector<AcqFrame> frames;
    for (int i = 1; i <= 200; ++i) frames.push_back(frame(i & 0x7F, 1));
    for (int i = 196; i <= 300; ++i) frames.push_back(frame(i & 0x7F, 1));
    const auto points = feed(b, frames);
    EXPECT_EQ(b.sample_count(), 300);
    EXPECT_EQ(points.size(), 6u);
    for (const CurvePoint& p : points) EXPECT_DOUBLE_EQ(p.values[0], 1);
}
