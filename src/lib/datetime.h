#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace lib {

// Date-times are day-count doubles: whole days since 30 December 1899, the fraction is the time
// of day; always local wall-clock time. Day 25569 is 1 January 1970.
struct DateTimeParts {
    int year = 1899;
    int month = 12;  // 1..12
    int day = 30;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int day_of_week = 6;  // 0 = Sunday
};

// The current local time.
double now();

// Pure arithmetic, no time zone: fields outside their ranges carry over as in mktime (month 13 is
// January of the next year, minute 60 the next hour). For days before 1899-12-30 the time of day
// counts away from zero, as the day-count convention requires.
double encode_date(int year, int month, int day);
double encode_time(int hour, int minute, int second, int millisecond = 0);
double encode_date_time(int year, int month, int day, int hour, int minute, int second,
                        int millisecond = 0);
// Rounds to the millisecond. A value outside the years 1 to 9999 (or not a number) decodes as
// the origin, 30.12.1899 0:00.
DateTimeParts decode_date_time(double dt);
inline double encode_date_time(const DateTimeParts& p) {
    return encode_date_time(p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond);
}

// The broken-down local time of the parts, with summer time left for the zone to decide.
std::tm to_tm(const DateTimeParts& p);

// Conversions from and to the system clock through the local time zone (localtime_r / mktime).
double from_time_t(std::time_t t);
std::time_t to_time_t(double dt);

// The user's short date and long time texts (LC_TIME D_FMT / T_FMT of the locale named by the
// environment; the process's global locale is never touched). A short date that would contain
// '/' (the "C" locale, U.S. English) is written dd.mm.yyyy, because the daily text file is named
// after it.
std::string short_date_text(double dt);
std::string long_time_text(double dt);
// Short date, a blank and long time; the time is left out when it is exactly midnight.
std::string date_time_text(double dt);
// strftime-style formatting of a day-count date-time (in the "C" locale).
std::string format_date_time(const char* strftime_format, double dt);

// For tests: replace the locale's D_FMT and T_FMT (strftime formats); empty texts restore them.
void set_time_formats(std::string d_fmt, std::string t_fmt);

}  // namespace lib
