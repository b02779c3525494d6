#include "lib/datetime.h"

#include <langinfo.h>
#include <locale.h>

#include <cmath>
#include <cstdint>
#include <mutex>

namespace lib {
namespace {

constexpr std::int64_t ms_per_day = 86'400'000;
constexpr std::int64_t unix_epoch_day = 25569;  // 1970-01-01 as a day count

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}


// The user's time formats, read once from the locale the environment names. A private locale
// object is used so that the process's global locale (and with it every number conversion)
// stays "C".
struct TimeFormats {
    std::mutex mutex;
    bool loaded = false;
    std::string d_fmt;
    std::string t_fmt;
    std::string d_override;
    std::string t_override;
    locale_t locale = static_cast<locale_t>(0);  // kept for the life of the process
};

TimeFormats& formats() {
    static TimeFormats f;
    return f;
}

void load_locale_formats(TimeFormats& f) {
    if (f.loaded) return;
    f.loaded = true;
    f.d_fmt = "%d.%m.%Y";
    f.t_fmt = "%H:%M:%S";
    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return;
    if (const char* d = nl_langinfo_l(D_FMT, loc); d && *d) f.d_fmt = d;
    if (const char* t = nl_langinfo_l(T_FMT, loc); t && *t) f.t_fmt = t;
    f.locale = loc;
}

// Formats with the user's LC_TIME (so "%p" and the like come out in the user's language).
std::string format_in_user_locale(bool date, double dt) {
    auto& f = formats();
    std::string fmt;
    locale_t loc;
    {
        std::lock_guard<std::mutex> g(f.mutex);
        load_locale_formats(f);
        if (date)
            fmt = f.d_override.empty() ? f.d_fmt : f.d_override;
        else
            fmt = f.t_override.empty() ? f.t_fmt : f.t_override;
        loc = f.locale;
    }
    const std::tm tm = to_tm(decode_date_time(dt));
    char buf[256];
    const std::size_t n = loc != static_cast<locale_t>(0)
                              ? strftime_l(buf, sizeof buf, fmt.c_str(), &tm, loc)
                              : std::strftime(buf, sizeof buf, fmt.c_str(), &tm);
    return std::string(buf, n);
}

}  // namespace

std::tm to_tm(const DateTimeParts& p) {
    std::tm t{};
    t.tm_year = p.year - 1900;
    t.tm_mon = p.month - 1;
    t.tm_mday = p.day;
    t.tm_hour = p.hour;
    t.tm_min = p.minute;
    t.tm_sec = p.second;
    t.tm_wday = p.day_of_week;
    t.tm_isdst = -1;
    return t;
}

double encode_date(int year, int month, int day) {
    // Months outside 1..12 carry into the year, days outside the month into the next ones.
    const std::int64_t m0 = static_cast<std::int64_t>(month) - 1;
    const std::int64_t y = year + floor_div(m0, 12);
    const std::int64_t m = m0 - floor_div(m0, 12) * 12 + 1;
    return static_cast<double>(days_from_civil(y, m, 1) + (day - 1) + unix_epoch_day);
}

double encode_time(int hour, int minute, int second, int millisecond) {
    const std::int64_t ms =
        ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
    return static_cast<double>(ms) / static_cast<double>(ms_per_day);
}

double encode_date_time(int year, int month, int day, int hour, int minute, int second,
                        int millisecond) {
    const double date = encode_date(year, month, day);
    double time = encode_time(hour, minute, second, millisecond);
    // Whole days of an overflowing time go to the date; the rest is the time of day.
    const double whole = std::floor(time);
    const double d = date + whole;
    time -= whole;
    return d >= 0 ? d + time : d - time;
}

DateTimeParts decode_date_time(double dt) {
    DateTimeParts p;
    // Years 1 to 9999 only: a value read from a foreign file decodes as the origin instead of
    // overflowing the day arithmetic.
    if (!std::isfinite(dt) || dt < -693594.0 || dt >= 2958466.0) return p;
    const auto total =
        static_cast<std::int64_t>(std::llround(dt * static_cast<double>(ms_per_day)));
    const std::int64_t days = total / ms_per_day;  // toward zero: the day of a negative value
    std::int64_t ms = total % ms_per_day;
    if (ms < 0) ms = -ms;
    civil_from_days(days - unix_epoch_day, p.year, p.month, p.day);
    p.hour = static_cast<int>(ms / 3'600'000);
    p.minute = static_cast<int>(ms / 60'000 % 60);
    p.second = static_cast<int>(ms / 1000 % 60);
    p.millisecond = static_cast<int>(ms % 1000);
    // 1899-12-30 was a Saturday.
    p.day_of_week = static_cast<int>(((days + 6) % 7 + 7) % 7);
    return p;
}

double from_time_t(std::time_t t) {
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return 0.0;
    return encode_date_time(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                            tm.tm_sec);
}

std::time_t to_time_t(double dt) {
    const DateTimeParts p = decode_date_time(dt);
    std::tm tm = to_tm(p);
    return std::mktime(&tm);
}

double now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    if (!localtime_r(&ts.tv_sec, &tm)) return 0.0;
    return encode_date_time(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                            tm.tm_sec, static_cast<int>(ts.tv_nsec / 1'000'000));
}

std::string format_date_time(const char* strftime_format, double dt) {
    const std::tm tm = to_tm(decode_date_time(dt));
    char buf[256];
    // A private "C" locale: the GUI toolkit sets the process's locale from the environment.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const std::size_t n = c_locale != static_cast<locale_t>(0)
                              ? strftime_l(buf, sizeof buf, strftime_format, &tm, c_locale)
                              : std::strftime(buf, sizeof buf, strftime_format, &tm);
    return std::string(buf, n);
}

std::string short_date_text(double dt) {
    std::string text = format_in_user_locale(true, dt);
    // '/' cannot stand in a file name, and the daily text file is named after this text.
    if (text.find('/') != std::string::npos) text = format_date_time("%d.%m.%Y", dt);
    return text;
}

std::string long_time_text(double dt) {
    return format_in_user_locale(false, dt);
}

std::string date_time_text(double dt) {
    const DateTimeParts p = decode_date_time(dt);
    std::string text = short_date_text(dt);
    if (p.hour != 0 || p.minute != 0 || p.second != 0 || p.millisecond != 0)
        text += " " + long_time_text(dt);
    return text;
}

void set_time_formats(std::string d_fmt, std::string t_fmt) {
    auto& f = formats();
    std::lock_guard<std::mutex> g(f.mutex);
    f.d_override = std::move(d_fmt);
    f.t_override = std::move(t_fmt);
}

}  // namespace lib
