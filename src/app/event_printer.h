#pragma once
// The event lines of the program without its window: one line per event on standard output,
// for the operator's terminal, a service log and scripts. Every line begins with the local
// time (ISO 8601 with the offset from UTC, to the second); the events of an analysis carry the
// analysis number after it:
//
//   2026-12-13T04:05:06+03:00 #1 cycle started
//   2026-12-13T04:06:10+03:00 #1 result метан 0.25
//   2026-12-13T04:06:12+03:00 #1 cycle finished -96
//   2026-12-13T04:06:13+03:00 summ 0.10
//   2026-12-13T04:06:14+03:00 error Хроматограф не ответил после запроса! (порт /dev/pts/3)
//
// Analyses are numbered in the order this process started them, 1 for the first.

#include <iosfwd>
#include <string>

#include "lib/clock.h"

struct CalculatedGaz;

namespace app {

// "2026-12-13T04:05:06+03:00" for a local day-count date-time, the offset being the one the
// local time zone had then.
std::string iso_local_time(double date_time);

class EventPrinter {
public:
    // Neither is owned; both outlive the printer.
    EventPrinter(std::ostream& out, const lib::Clock& clock);

    void cycle_started();
    void cycle_finished(int code);
    // Stopped by a signal during an analysis: its results are not recorded.
    void cycle_abandoned();
    // An absolute, total or relative record of the current analysis.
    void result(const CalculatedGaz& record);
    // A line that is not an analysis's (the total-gas reading "summ <value>", ...).
    void line(const std::string& text);
    void message(const std::string& caption, const std::string& text);
    // An error the operator would see over the chromatogram. An automatic mode meets a missing
    // port at every tick: the same error is printed once until something else is printed.
    // `port` (empty: none) is named after the text unless the text names it already.
    void error(const std::string& text, const std::string& port = {});

    // The number of the analysis last started; 0 before the first.
    int analysis() const { return analysis_; }

private:
    void print(const std::string& text, bool numbered);

    std::ostream& out_;
    const lib::Clock& clock_;
    int analysis_ = 0;
    std::string last_error_;
};

}  // namespace app
