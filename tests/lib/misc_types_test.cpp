/*
 * Tests for small helpers: BGR color packing, the numeric result codes and their names,
 * SysException's message, and the beep sink, which can be swapped out.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lib/beep.h"
#include "lib/color.h"
#include "lib/result_codes.h"
#include "lib/sys_exception.h"

namespace {

TEST(Color, ComponentsOfBgrValues) {
    // Red fills the low byte and blue the high byte, so 0x12, 0x34, 0x56 packs to 0x563412.
    EXPECT_EQ(lib::make_color(0x12, 0x34, 0x56), 0x563412u);
    EXPECT_EQ(lib::color_r(0x563412u), 0x12);
    EXPECT_EQ(lib::color_g(0x563412u), 0x34);
    EXPECT_EQ(lib::color_b(0x563412u), 0x56);
    // Components outside 0..255 are clamped: -20 becomes 0 and 300 becomes 255.
    EXPECT_EQ(lib::make_color(-20, 300, 255), 0xFFFF00u);
}

TEST(ResultCodes, ValuesAndNames) {
    EXPECT_EQ(rc_ok, -100);
    EXPECT_EQ(rc_timeout, -99);
    EXPECT_EQ(rc_bad_frame, -98);
    EXPECT_EQ(rc_port_error, -97);
    EXPECT_EQ(rc_end_marker, -96);
    EXPECT_STREQ(result_code_name(-96), "rc_end_marker");
    // A code with no name gives an empty string.
    EXPECT_STREQ(result_code_name(0), "");
}

TEST(SysException, CarriesTheMessageAsIs) {
    try {
        throw SysException("Хроматограф не ответил после запроса!");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Хроматограф не ответил после запроса!");
    }
}

TEST(Beep, SinkCanBeSwappedAndRestored) {
    std::vector<std::pair<int, int>> heard;
    const auto previous = lib::set_beep_sink([&](int f, int ms) { heard.emplace_back(f, ms); });
    lib::beep(1000, 20);
    lib::beep(600, 40);
    // set_beep_sink returns the sink it replaced, so the test can put it back.
    lib::set_beep_sink(previous);
    lib::beep(500, 0);  // the default: silent
    EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{1000, 20}, {600, 40}}));
}

}  // namespace
