/*
 * Converts text between UTF-8 and the single-byte cp1251 code page. Both directions share one
 * 64-entry table for the bytes 0x80..0xBF. ASCII passes through unchanged, and 0xC0..0xFF map by
 * offset to U+0410..U+044F. utf8_to_cp1251 decodes each UTF-8 sequence to a code point and encodes
 * it as one byte; cp1251_to_utf8 decodes each byte and appends its UTF-8 form.
 */
#include "lib/cp1251.h"

#include <array>
#include <cstdint>

namespace lib {
namespace {

// Code points of the bytes 0x80..0xFF; 0xC0..0xFF are the contiguous А..я block.
constexpr std::array<char16_t, 64> upper_half = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

char32_t decode_byte(unsigned char b) {
    if (b < 0x80) return b;
    // Offset arithmetic: 0xC5 gives 0x0410 + 5 = 0x0415.
    if (b >= 0xC0) return 0x0410 + (b - 0xC0);
    return upper_half[b - 0x80];
}

char encode_code_point(char32_t cp) {
    if (cp < 0x80) return static_cast<char>(cp);
    // Inverse of the offset in decode_byte: 0x0415 gives 0xC0 + 5 = 0xC5.
    if (cp >= 0x0410 && cp <= 0x044F) return static_cast<char>(0xC0 + (cp - 0x0410));
    // Linear search over the 64 table entries; the entry at index i stands for the byte 0x80 + i.
    for (std::size_t i = 0; i < upper_half.size(); ++i) {
        if (upper_half[i] == cp) return static_cast<char>(0x80 + i);
    }
    // A code point with no cp1251 byte.
    return '?';
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // Two-byte form, e.g. 0x0410 gives 0xC0|0x10 = 0xD0, then 0x80|0x10 = 0x90.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // The three-byte form is the largest needed, since no table entry reaches 0x10000.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string utf8_to_cp1251(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // len stays 0 for a stray continuation byte or a lead such as 0xF8, so that byte becomes
        // '?'.
        int len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if ((b & 0xE0) == 0xC0) {
            // E.g. 0xD0 0x90: cp starts at 0x10, then (0x10 << 6) | 0x10 = 0x410, which is at
            // least min 0x80 and is encoded as 0xC0.
            len = 2, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, cp = b & 0x07, min = 0x10000;
        }
        // A sequence cut off by the end of the input counts as malformed.
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k) {
            const auto c = static_cast<unsigned char>(utf8[i + k]);
            if ((c & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are malformed, not characters.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            out += '?';
            ++i;  // resynchronise on the next byte
            continue;
        }
        out += encode_code_point(cp);
        i += static_cast<std::size_t>(len);
    }
    return out;
}

std::string cp1251_to_utf8(std::string_view cp1251) {
    std::string out;
    // A hint only: bytes from 0x80 take two or three UTF-8 bytes.
    out.reserve(cp1251.size() * 2);
    for (char c : cp1251) append_utf8(out, decode_byte(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace lib
