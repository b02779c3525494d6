/*
 * Checks the number and text conversions of lib: fixed and automatic decimal formatting, lenient
 * text-to-real parsing, shortest round-trip texts, strict integer parsing and the choice of
 * decimal separator. The parameterised fixture sets the process-wide separator before each
 * real-number case and clears it afterwards. As a result, each such test runs once with '.' and
 * once with ',', and sep() rewrites the expected text to match. The separator is shared by the
 * whole process, so any test that sets it has to reset it before it ends.
 */
#include "lib/numstr.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace {

// Every case runs with both separators; '.' in the expected text stands for the separator.
class WithSeparator : public ::testing::TestWithParam<char> {
protected:
    // The separator is global library state, and setting it here is what makes every TEST_P case
    // run under both characters.
    void SetUp() override { lib::set_decimal_separator(GetParam()); }
    // '\0' returns to the separator taken from the locale, as the last test checks; without this
    // reset a ',' would carry over into later tests.
    void TearDown() override { lib::set_decimal_separator('\0'); }
    // Replaces every '.', so one expected string serves both parameters; an expected text must
    // therefore hold no dot other than the separator.
    std::string sep(std::string s) const {
        for (char& c : s)
            if (c == '.') c = GetParam();
        return s;
    }
};

TEST_P(WithSeparator, RealToText) {
    struct Case {
        double v;
        int decimals;
        int width;
        const char* expected;
    };
    // With decimals -1 the number of decimals follows the magnitude, band by band as the notes
    // give, and trailing zeros and a bare separator are then dropped. For example, 0.012345 falls
    // in the <= 0.1 band, gets four decimals and gives 0.0123. A fixed count keeps its zeros, and
    // a width pads on the left but never cuts.
    const Case cases[] = {
        {0.0, -1, 0, "0"},
        {2.0, -1, 0, "2"},              // zeros and the separator dropped
        {1.5, -1, 0, "1.5"},            // 1.50 -> 1.5
        {10.0, -1, 0, "10"},            // <= 10: two decimals, all zeros
        {123.456, -1, 0, "123.5"},      // above 10: one decimal
        {-3.14159, -1, 0, "-3.14"},     // <= 10 in magnitude
        {0.5, -1, 0, "0.5"},            // <= 1: three decimals
        {0.012345, -1, 0, "0.0123"},    // <= 0.1: four
        {0.0012345, -1, 0, "0.00123"},  // <= 0.01: five
        {0.00012345, -1, 0, "0.000123"},
        {0.0001, -1, 0, "0.0001"},  // <= 0.0001: seven
        {0.00001234, -1, 0, "0.0000123"},
        {-0.00000001, -1, 0, "0"},  // rounds to nothing: no "-0"
        {2.5, 2, 0, "2.50"},        // fixed decimals keep their zeros
        {3.0, 0, 0, "3"},
        {-0.001, 2, 0, "0.00"},
        {12.3456, 1, 8, "    12.3"},    // padded on the left
        {7.0, -1, -5, "7"},             // negative width counts as 1
        {123456.0, 2, 3, "123456.00"},  // longer than the width: untouched
        {2.5, 0, 0, "3"},               // exact ties round away from zero
        {-2.5, 0, 0, "-3"},
        {0.125, 2, 0, "0.13"},
        {12.25, -1, 0, "12.3"},
        {1.005, 2, 0, "1.00"},  // below the tie in binary: no tie
        {0.0000125, -1, 0, "0.0000125"},
    };
    // The message names the inputs, since a failing row would otherwise show only the two texts.
    for (const Case& c : cases)
        EXPECT_EQ(lib::real_to_text(c.v, c.decimals, c.width), sep(c.expected))
            << c.v << " decimals " << c.decimals << " width " << c.width;
}

TEST_P(WithSeparator, TextToRealReadsBothSeparators) {
    struct Case {
        const char* text;
        double expected;
    };
    // Parsing takes ',' or '.' whatever separator is set. "0x10" reads as 16. "inf", "nan" and an
    // overflowing exponent give 0, just as unparsable text does.
    const Case cases[] = {
        {"0,05", 0.05},      {"0.05", 0.05}, {"-2,5", -2.5}, {"+3", 3.0},
        {"  12.5xyz", 12.5},  // leading blanks, trailing rubbish ignored
        {"1,234,5", 1.234},   // only the first comma is a point
        {"1e3", 1000.0},     {"1e", 1.0},    {".5", 0.5},    {"5.", 5.0},
        {"0x10", 16.0},      {"", 0.0},      {"abc", 0.0},   {"--5", 0.0},
        {"inf", 0.0},        {"nan", 0.0},   {"1e999", 0.0}, {",", 0.0},
    };
    // EXPECT_DOUBLE_EQ allows a few units in the last place, so 0.05 parsed from text need not
    // match the literal bit for bit.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(lib::text_to_real(c.text), c.expected) << c.text;
}

TEST_P(WithSeparator, DefaultRealText) {
    // The expected texts show fifteen significant digits, and an exponent form for 1e-5 and for
    // 1.2e17.
    EXPECT_EQ(lib::default_real_text(0.1), sep("0.1"));
    EXPECT_EQ(lib::default_real_text(1.0 / 3.0), sep("0.333333333333333"));
    EXPECT_EQ(lib::default_real_text(1e-5), sep("1e-05"));
    EXPECT_EQ(lib::default_real_text(123456789012345678.0), sep("1.23456789012346e+17"));
    // An integral value has no separator, so the text needs no sep().
    EXPECT_EQ(lib::default_real_text(-42.0), "-42");
}

TEST_P(WithSeparator, RoundTripTextsComeBackExactly) {
    // The text is the shortest one that parses back to the same value. The float 0.1f gives "0.1"
    // rather than the long expansion it has as a double.
    EXPECT_EQ(lib::round_trip_text(0.0001), sep("0.0001"));
    EXPECT_EQ(lib::round_trip_text(0.1f), sep("0.1"));
    EXPECT_EQ(lib::round_trip_text(500.0f), "500");
    // The fixed seed gives the same 2000 values on every run: mantissas in (-1, 1) scaled by
    // powers of two from -30 to 30.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mant(-1.0, 1.0);
    std::uniform_int_distribution<int> exp(-30, 30);
    for (int i = 0; i < 2000; ++i) {
        const double d = std::ldexp(mant(rng), exp(rng));
        // Exact equality: the text must restore every bit of the double when read back through
        // text_to_real with the current separator.
        EXPECT_EQ(lib::text_to_real(lib::round_trip_text(d)), d) << lib::round_trip_text(d);
        // The float is narrowed from d, and it must come back unchanged after being parsed as a
        // double and narrowed again.
        const float f = static_cast<float>(d);
        EXPECT_EQ(static_cast<float>(lib::text_to_real(lib::round_trip_text(f))), f);
    }
}

// Runs every TEST_P above once with '.' and once with ','.
INSTANTIATE_TEST_SUITE_P(Separators, WithSeparator, ::testing::Values('.', ','));

TEST(NumStr, TextToInt) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    // text_to_int is strict: blanks around the number are allowed, but other characters, a
    // fraction or a value outside int fail. The lowest value is written as -2147483647 - 1 because
    // 2147483648 alone is not an int literal.
    const Case cases[] = {
        {"42", true, 42},
        {" -7 ", true, -7},
        {"+5", true, 5},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"", false, 0},
        {"12abc", false, 0},
        {"1.5", false, 0},
        {"+-5", false, 0},
        {"abc", false, 0},
    };
    for (const Case& c : cases) {
        // The -99 sentinel shows that a failed parse leaves the target untouched.
        int v = -99;
        EXPECT_EQ(lib::text_to_int(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : -99) << c.text;
    }
}

TEST(NumStr, SeparatorComesFromTheLocaleWithoutTouchingTheGlobalOne) {
    // The name of the global LC_NUMERIC locale is saved so the check at the end can show that the
    // lookups below never changed it.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    EXPECT_EQ(lib::locale_decimal_separator("C"), '.');
    // An unknown locale name yields '.'.
    EXPECT_EQ(lib::locale_decimal_separator("no_SUCH.locale"), '.');
    // Only where the Russian locale is installed.
    const char ru = lib::locale_decimal_separator("ru_RU.UTF-8");
    // The check runs only when the lookup gives something other than '.', since the locale may not
    // be installed.
    if (ru != '.') {
        EXPECT_EQ(ru, ',');
    }
    EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), before);

    lib::set_decimal_separator(',');
    EXPECT_EQ(lib::decimal_separator(), ',');
    lib::set_decimal_separator('\0');
    // After clearing, decimal_separator falls back to that of the environment's locale, which the
    // empty name selects.
    EXPECT_EQ(lib::decimal_separator(), lib::locale_decimal_separator(""));
}

}  // namespace
