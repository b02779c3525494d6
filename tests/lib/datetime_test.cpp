/*
 * Tests for the lib date and time helpers, which store a moment as a double counting days from
 * 1899-12-30, with the time of day as the fraction. Encoding and decoding are checked against
 * tables, and decoding also by a round trip over sampled milliseconds. now(), to_time_t and
 * from_time_t are checked against the system clock. The text helpers are checked under formats
 * installed with set_time_formats, which the fixture resets to empty after each test.
 */
#include "lib/datetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

namespace {

// One second as a fraction of a day. It builds expected fractions such as 32707 seconds for
// 09:05:07 (9*3600 + 5*60 + 7).
constexpr double second = 1.0 / 86400.0;

TEST(DateTime, EncodesDayCounts) {
    struct Case {
        int y, mo, d, h, mi, s, ms;
        double expected;
    } cases[] = {
        {1899, 12, 30, 0, 0, 0, 0, 0.0},
        {1900, 1, 1, 0, 0, 0, 0, 2.0},
        {1970, 1, 1, 0, 0, 0, 0, 25569.0},
        {2024, 1, 1, 12, 0, 0, 0, 45292.5},
        {2024, 3, 3, 9, 5, 7, 0, 45354.0 + 32707.0 * second},
        {2024, 2, 29, 0, 0, 0, 0, 45351.0},
        {1899, 12, 29, 6, 0, 0, 0, -1.25},   // before the origin the time counts away from zero
        {2024, 13, 1, 0, 0, 0, 0, 45658.0},  // month 13 = January 2025
        {2024, 1, 1, 24, 0, 0, 0, 45293.0},  // hour 24 = next midnight
        {2024, 1, 1, 0, 0, 0, 500, 45292.0 + 0.5 * second},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.mo << "-" << c.d << " " << c.h);
        EXPECT_NEAR(lib::encode_date_time(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms), c.expected, 1e-9);
    }
}

TEST(DateTime, DecodesDayCounts) {
    struct Case {
        double dt;
        // day_of_week counts from 0. The table gives 0 to 2024-03-03, a Sunday, and 6 to the
        // origin 1899-12-30.
        lib::DateTimeParts p;
    } cases[] = {
        {0.0, {1899, 12, 30, 0, 0, 0, 0, 6}},
        {45354.0 + 32707.0 * second, {2024, 3, 3, 9, 5, 7, 0, 0}},
        {-1.25, {1899, 12, 29, 6, 0, 0, 0, 5}},
        {45351.0 + 86399.999 * second, {2024, 2, 29, 23, 59, 59, 999, 4}},
        {45351.0 + 86399.9999 * second, {2024, 3, 1, 0, 0, 0, 0, 5}},  // rounds to the next day
        {73050.0, {2099, 12, 31, 0, 0, 0, 0, 4}},
        {2958465.5, {9999, 12, 31, 12, 0, 0, 0, 5}},
        {-693593.0, {1, 1, 1, 0, 0, 0, 0, 1}},
        // Garbage from a foreign file.
        {1e300, {1899, 12, 30, 0, 0, 0, 0, 6}},
        {-1e18, {1899, 12, 30, 0, 0, 0, 0, 6}},
        {std::nan(""), {1899, 12, 30, 0, 0, 0, 0, 6}},
    };
    // Values that are too large, too small or NaN all decode to the origin's parts. 86399.9999
    // seconds becomes the next midnight while 86399.999 stays at 23:59:59.999, so decoding rounds
    // to whole milliseconds.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dt);
        const auto p = lib::decode_date_time(c.dt);
        EXPECT_EQ(p.year, c.p.year);
        EXPECT_EQ(p.month, c.p.month);
        EXPECT_EQ(p.day, c.p.day);
        EXPECT_EQ(p.hour, c.p.hour);
        EXPECT_EQ(p.minute, c.p.minute);
        EXPECT_EQ(p.second, c.p.second);
        EXPECT_EQ(p.millisecond, c.p.millisecond);
        EXPECT_EQ(p.day_of_week, c.p.day_of_week);
    }
    // Every millisecond-exact value of a day decodes back to itself.
    for (int ms = 0; ms < 86'400'000; ms += 777'777) {
        // A step of 777777 ms gives 112 samples across the day, and each one is turned back into
        // milliseconds and compared.
        const auto p = lib::decode_date_time(45000.0 + ms / 86'400'000.0);
        EXPECT_EQ(((p.hour * 60 + p.minute) * 60 + p.second) * 1000 + p.millisecond, ms);
    }
}

TEST(DateTime, NowFollowsTheSystemClockInLocalTime) {
    const std::time_t before = std::time(nullptr);
    const double n = lib::now();
    const std::time_t after = std::time(nullptr);
    const std::time_t t = lib::to_time_t(n);
    // A one-second margin on each side allows for the clock ticking between the calls.
    EXPECT_GE(t, before - 1);
    EXPECT_LE(t, after + 1);
    // Noon avoids daylight-saving gaps, so local time converts there and back exactly.
    for (double day : {36526.5, 45354.5, 45500.5}) {
        EXPECT_DOUBLE_EQ(lib::from_time_t(lib::to_time_t(day)), day);
    }
}

class SystemDateTexts : public testing::Test {
protected:
    // Empty formats bring back the locale defaults for the next test.
    void TearDown() override { lib::set_time_formats("", ""); }
};

TEST_F(SystemDateTexts, UseTheLocaleFormatsWithoutSlashes) {
    // Only six arguments are passed, so encode_date_time has a default for milliseconds.
    const double dt = lib::encode_date_time(2024, 3, 3, 9, 5, 7);
    struct Case {
        const char* d_fmt;
        const char* t_fmt;
        const char* date;
        const char* time;
    } cases[] = {
        {"%d.%m.%Y", "%H:%M:%S", "03.03.2024", "09:05:07"},  // Russian
        {"%m/%d/%y", "%H:%M:%S", "03.03.2024", "09:05:07"},  // "C": no '/' in file names
        {"%m/%d/%Y", "%I:%M:%S %p", "03.03.2024", "09:05:07 AM"},
        {"%Y-%m-%d", "%T", "2024-03-03", "09:05:07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d_fmt);
        lib::set_time_formats(c.d_fmt, c.t_fmt);
        // Formats containing '/' are expected to give dots and a four-digit year. Because day and
        // month are both 3, these rows don't show which of the two comes first.
        EXPECT_EQ(lib::short_date_text(dt), c.date);
        EXPECT_EQ(lib::long_time_text(dt), c.time);
    }
    lib::set_time_formats("%d.%m.%Y", "%H:%M:%S");
    EXPECT_EQ(lib::date_time_text(dt), "03.03.2024 09:05:07");
    // A whole-day value prints without the time part.
    EXPECT_EQ(lib::date_time_text(std::floor(dt)), "03.03.2024");
    EXPECT_EQ(lib::format_date_time("%Y-%m-%d", dt), "2024-03-03");
}

TEST_F(SystemDateTexts, LocaleDefaultsGiveSomeText) {
    const double dt = lib::encode_date_time(2024, 3, 3, 9, 5, 7);
    const std::string date = lib::short_date_text(dt);
    EXPECT_FALSE(date.empty());
    // The check for '/' must hold whatever the locale's own date format is.
    EXPECT_EQ(date.find('/'), std::string::npos);
    EXPECT_FALSE(lib::long_time_text(dt).empty());
}

}  // namespace
