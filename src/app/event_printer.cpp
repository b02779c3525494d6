/*
 * Turns station events into single timestamped lines on a stream. Each public method builds its
 * text and hands it to print. print prefixes the clock's current time and, for analysis events,
 * the number that cycle_started last counted. last_error_ links error and print: print empties it
 * on every line and error refills it after printing, so a repeated error is dropped only while
 * nothing else has been printed.
 */
#include "app/event_printer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <ostream>

#include "lib/datetime.h"
#include "processing/calculated_gaz.h"

namespace app {

std::string iso_local_time(double date_time) {
    // To the whole second: a line printed at 04:05:06.7 says 04:05:06, as a clock would.
    const double whole = std::floor(date_time * 86400.0 + 1e-4) / 86400.0;
    const lib::DateTimeParts p = lib::decode_date_time(whole);
    std::tm tm = lib::to_tm(p);
    long offset_s = 0;
    // mktime normalises tm and fills tm_gmtoff with the offset in force at that moment; if it
    // fails, the offset stays 0 and the line shows +00:00.
    if (::mktime(&tm) != static_cast<std::time_t>(-1)) offset_s = tm.tm_gmtoff;
    const char sign = offset_s < 0 ? '-' : '+';
    // An offset of -12600 s gives 210 minutes, printed as -03:30.
    const long offset_min = std::labs(offset_s) / 60;
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", p.year, p.month,
                  p.day, p.hour, p.minute, p.second, sign, offset_min / 60, offset_min % 60);
    return text;
}

EventPrinter::EventPrinter(std::ostream& out, const lib::Clock& clock) : out_(out), clock_(clock) {}

void EventPrinter::print(const std::string& text, bool numbered) {
    last_error_.clear();
    std::string line = iso_local_time(clock_.now());
    line += ' ';
    if (numbered) {
        line += '#';
        line += std::to_string(analysis_);
        line += ' ';
    }
    line += text;
    // One write per line and flushed: a reader of a pipe or a log file sees whole lines at once.
    line += '\n';
    out_ << line << std::flush;
}

void EventPrinter::cycle_started() {
    // The counter is raised before printing, so the start line and every later result and finish
    // line carry the new number.
    ++analysis_;
    print("cycle started", true);
}

void EventPrinter::cycle_finished(int code) {
    print("cycle finished " + std::to_string(code), true);
}

void EventPrinter::cycle_abandoned() {
    print("cycle abandoned", true);
}

void EventPrinter::result(const CalculatedGaz& record) {
    char value[64];
    // %.9g keeps up to nine significant digits without trailing zeros, so 0.25 prints as 0.25.
    std::snprintf(value, sizeof value, "%.9g", record.concentration);
    print("result " + record.name + " " + value, true);
}

void EventPrinter::line(const std::string& text) {
    print(text, false);
}

void EventPrinter::message(const std::string& caption, const std::string& text) {
    print("message " + caption + ": " + text, false);
}

void EventPrinter::error(const std::string& text, const std::string& port) {
    std::string full = text;
    if (!port.empty() && text.find(port) == std::string::npos) full += " (порт " + port + ")";
    if (full == last_error_) return;
    print("error " + full, false);
    // This is set only after print, because print clears it.
    last_error_ = full;
}

}  // namespace app
