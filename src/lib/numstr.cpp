#include "lib/numstr.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace lib {

namespace {

// '\0' = not overridden: ask the locale.
std::atomic<char> g_override{'\0'};

char locale_separator() {
    static const char sep = locale_decimal_separator("");
    return sep;
}

std::string with_separator(std::string text) {
    const char sep = decimal_separator();
    if (sep != '.') std::replace(text.begin(), text.end(), '.', sep);
    return text;
}

bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether v lies exactly halfway between two texts of `decimals` decimals (2.5 for 0, 0.125 for
// 2). The conversion rounds such ties to even ("2", "0.12"); an operator reading a table expects
// them rounded away from zero ("3", "0.13"), so the caller steps one unit beyond the tie.
bool exact_tie(double v, int decimals) {
    // A tie is v * 10^d = n + 1/2, and a double is a fraction over a power of two, so the 5^d
    // cancels out: ties are exactly the values for which v * 2^(d+1) is an odd integer.
    const double scaled = std::ldexp(v, decimals + 1);  // exact: only the exponent moves
    return std::isfinite(scaled) && scaled == std::trunc(scaled) && std::fmod(scaled, 2.0) != 0.0;
}

}  // namespace

char locale_decimal_separator(const char* locale_name) {
    // Read into a private locale object, so the process's global locale (which Qt also sets)
    // stays what it is.
    char sep = '.';
    locale_t loc =
        newlocale(LC_NUMERIC_MASK, locale_name ? locale_name : "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) return sep;
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    // A separator of several bytes (no single character) cannot stand in our texts.
    if (radix && radix[0] != '\0' && radix[1] == '\0') sep = radix[0];
    freelocale(loc);
    return sep;
}

char decimal_separator() {
    const char o = g_override.load(std::memory_order_relaxed);
    return o != '\0' ? o : locale_separator();
}

void set_decimal_separator(char sep) {
    g_override.store(sep, std::memory_order_relaxed);
}

std::string real_to_text(double v, int decimals, int min_width) {
    std::string text;
    if (decimals < 0 && v == 0.0) {
        text.push_back('0');
    } else {
        const bool automatic = decimals < 0;
        if (automatic) {
            const double a = std::fabs(v);
            decimals = a <= 0.0001  ? 7
                       : a <= 0.001 ? 6
                       : a <= 0.01  ? 5
                       : a <= 0.1   ? 4
                       : a <= 1     ? 3
                       : a <= 10    ? 2
                                    : 1;
        }
        decimals = std::min(decimals, 100);
        if (exact_tie(v, decimals)) v = std::nextafter(v, v > 0 ? HUGE_VAL : -HUGE_VAL);
        char buf[512];
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
        text.assign(buf, r.ec == std::errc() ? r.ptr : buf);
        if (automatic && text.find('.') != std::string::npos) {
            while (!text.empty() && text.back() == '0') text.pop_back();
            if (!text.empty() && text.back() == '.') text.pop_back();
        }
        // A value rounded away to nothing is "0", not "-0".
        if (!text.empty() && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos)
            text.erase(0, 1);
        text = with_separator(std::move(text));
    }
    const std::size_t width = static_cast<std::size_t>(std::max(min_width, 1));
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

double text_to_real(std::string_view text) {
    std::string s(text);
    const auto comma = s.find(',');
    if (comma != std::string::npos) s[comma] = '.';

    std::size_t i = 0;
    while (i < s.size() && is_c_space(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const char* first = s.data() + i;
    const char* last = s.data() + s.size();

    double value = 0.0;
    std::from_chars_result r{};
    if (last - first >= 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X') &&
        ((last - first > 2 && is_hex_digit(first[2])) ||
         (last - first > 3 && first[2] == '.' && is_hex_digit(first[3])))) {
        r = std::from_chars(first + 2, last, value, std::chars_format::hex);
    } else {
        // from_chars takes no sign of its own here: the sign was read above.
        if (first < last && (*first == '+' || *first == '-')) return 0.0;
        r = std::from_chars(first, last, value, std::chars_format::general);
    }
    if (r.ec != std::errc() || !std::isfinite(value)) return 0.0;
    return negative ? -value : value;
}

std::string default_real_text(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    return with_separator(std::string(buf, r.ptr));
}

// The %g form (as the general 15-digit text) with just enough digits to come back exactly:
// 0.0001 stays "0.0001" rather than the shorter but stranger "1e-04".
std::string round_trip_text(double v) {
    char buf[64];
    for (int precision = 15;; ++precision) {
        const auto r =
            std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision);
        double back = 0;
        const auto b = std::from_chars(buf, r.ptr, back);
        if (precision >= 17 || !std::isfinite(v) || (b.ec == std::errc() && back == v))
            return with_separator(std::string(buf, r.ptr));
    }
}

std::string round_trip_text(float v) {
    char buf[64];
    for (int precision = 6;; ++precision) {
        const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v),
                                     std::chars_format::general, precision);
        // Read back the way the settings are: as a double, then narrowed.
        double back = 0;
        const auto b = std::from_chars(buf, r.ptr, back);
        if (precision >= 9 || !std::isfinite(v) ||
            (b.ec == std::errc() && static_cast<float>(back) == v))
            return with_separator(std::string(buf, r.ptr));
    }
}

bool text_to_int(std::string_view text, int& out) {
    std::size_t b = 0, e = text.size();
    while (b < e && is_c_space(text[b])) ++b;
    while (e > b && is_c_space(text[e - 1])) --e;
    if (b < e && text[b] == '+') {
        ++b;
        if (b < e && text[b] == '-') return false;
    }
    if (b == e) return false;
    int value = 0;
    const auto r = std::from_chars(text.data() + b, text.data() + e, value, 10);
    if (r.ec != std::errc() || r.ptr != text.data() + e) return false;
    out = value;
    return true;
}

}  // namespace lib
