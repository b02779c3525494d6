#include "lib/cp1251.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Expected bytes written by hand from the cp1251 code chart.
TEST(Cp1251, EncodesFromUtf8) {
    struct Case {
        const char* utf8;
        std::string cp1251;
    } cases[] = {
        {"", ""},
        {"abc 123\r\n", "abc 123\r\n"},
        {"Запуск программы", "\xC7\xE0\xEF\xF3\xF1\xEA \xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xFB"},
        {"АЯая", "\xC0\xDF\xE0\xFF"},
        {"Ёё№€°", "\xA8\xB8\xB9\x88\xB0"},
        {"ЎўЇїЄєІіҐґ", "\xA1\xA2\xAF\xBF\xAA\xBA\xB2\xB3\xA5\xB4"},
        {"«»—–…", "\xAB\xBB\x97\x96\x85"},
        // Characters cp1251 lacks.
        {"中x😀é", "?x??"},
        // Malformed UTF-8: each offending byte becomes one '?'.
        {"a\x80z", "a?z"},             // lone continuation byte
        {"a\xD0", "a?"},               // truncated two-byte sequence
        {"\xC0\xAF", "??"},            // overlong '/'
        {"\xED\xA0\x80", "???"},       // surrogate half
        {"\xF4\x90\x80\x80", "????"},  // beyond U+10FFFF
        {"\xFF\xFE", "??"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(lib::utf8_to_cp1251(c.utf8), c.cp1251);
    }
}

TEST(Cp1251, DecodesToUtf8) {
    EXPECT_EQ(lib::cp1251_to_utf8("\xCE\xF7\xE8\xF9\xE5\xED \xE6\xF3\xF0\xED\xE0\xEB"),
              "Очищен журнал");
    EXPECT_EQ(lib::cp1251_to_utf8("\xA8\xB8\xB9\x88\x98"), "Ёё№€\xC2\x98");
    EXPECT_EQ(lib::cp1251_to_utf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Cp1251, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(lib::utf8_to_cp1251(lib::cp1251_to_utf8(all)), all);
}

}  // namespace
