/*
 * Checks the event printer's text lines. Each line starts with the local time in ISO 8601 with the
 * UTC offset valid on that date, and analysis events carry the number of their analysis. An error
 * names the port unless its text already does, and is not printed again until another line comes
 * between.
 */
#include "app/event_printer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>

#include "lib/clock.h"
#include "lib/datetime.h"
#include "processing/calculated_gaz.h"

namespace {

// Runs the test body in a time zone of its own and restores the previous one.
class TimeZone {
public:
    // Keeps the old TZ, if any, so the destructor can put it back; tzset makes the C library read
    // the new value.
    explicit TimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~TimeZone() {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

CalculatedGaz record(const std::string& name, double concentration) {
    CalculatedGaz r;
    r.name = name;
    r.concentration = concentration;
    return r;
}

// POSIX TZ strings count the offset west of UTC, so <+03>-3 is three hours ahead of it and
// <-0530>5:30 is behind it.
TEST(EventPrinter, TimeStampsCarryTheOffsetOfTheirDate) {
    struct Case {
        const char* tz;
        double when;
        const char* text;
    };
    const Case cases[] = {
        {"<+03>-3", lib::encode_date_time(2026, 12, 13, 4, 5, 6), "2026-12-13T04:05:06+03:00"},
        {"UTC0", lib::encode_date_time(2026, 1, 2, 23, 59, 59), "2026-01-02T23:59:59+00:00"},
        {"<-0530>5:30", lib::encode_date_time(2026, 7, 1, 0, 0, 0), "2026-07-01T00:00:00-05:30"},
        // Summer and winter time of one zone.
        {"CET-1CEST,M3.5.0,M10.5.0/3", lib::encode_date_time(2026, 7, 1, 12, 0, 0),
         "2026-07-01T12:00:00+02:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", lib::encode_date_time(2026, 1, 1, 12, 0, 0),
         "2026-01-01T12:00:00+01:00"},
        // A fraction of a second is cut, not rounded into the next second (or day).
        {"UTC0", lib::encode_date_time(2026, 12, 31, 23, 59, 59, 999), "2026-12-31T23:59:59+00:00"},
    };
    for (const Case& c : cases) {
        // Scoped to one iteration, so each case restores the zone before the next sets its own.
        TimeZone zone(c.tz);
        EXPECT_EQ(app::iso_local_time(c.when), c.text) << c.tz;
    }
}

TEST(EventPrinter, AnalysisEventsCarryTheNumberOfTheirAnalysis) {
    TimeZone zone("<+03>-3");
    lib::ManualClock clock(lib::encode_date_time(2026, 12, 13, 4, 5, 6));
    std::ostringstream out;
    app::EventPrinter print(out, clock);
    // Nothing has started yet: lines before the first cycle_started get no number.
    EXPECT_EQ(print.analysis(), 0);
    print.line("summ 0.10");
    print.cycle_started();
    // 70 seconds after 04:05:06 gives the 04:06:16 of the later lines.
    clock.advance(std::chrono::seconds(70));
    print.result(record("метан", 0.25));
    print.result(record("сумм_газ", 1.5e-5));
    print.cycle_finished(-96);
    // Messages carry no analysis number, even between two cycles.
    print.message("Внимание", "текст");
    print.cycle_started();
    // An abandoned cycle still counts, so two analyses are reported.
    print.cycle_abandoned();
    EXPECT_EQ(print.analysis(), 2);
    EXPECT_EQ(out.str(),
              "2026-12-13T04:05:06+03:00 summ 0.10\n"
              "2026-12-13T04:05:06+03:00 #1 cycle started\n"
              "2026-12-13T04:06:16+03:00 #1 result метан 0.25\n"
              "2026-12-13T04:06:16+03:00 #1 result сумм_газ 1.5e-05\n"
              "2026-12-13T04:06:16+03:00 #1 cycle finished -96\n"
              "2026-12-13T04:06:16+03:00 message Внимание: текст\n"
              "2026-12-13T04:06:16+03:00 #2 cycle started\n"
              "2026-12-13T04:06:16+03:00 #2 cycle abandoned\n");
}

TEST(EventPrinter, ErrorsNameThePortAndRepeatOnlyAfterSomethingElse) {
    TimeZone zone("UTC0");
    lib::ManualClock clock(lib::encode_date_time(2026, 12, 13, 4, 5, 6));
    std::ostringstream out;
    app::EventPrinter print(out, clock);
    const std::string no_answer = "Хроматограф не ответил после запроса!";
    const std::string no_port =
        "ОШИБКА: Невозможно открыть порт /dev/pts/3. Возможно он отсутствует";
    print.error(no_answer, "/dev/pts/3");
    // Suppressed: the same text as the line before.
    print.error(no_answer, "/dev/pts/3");  // the same error at the next tick
    // Its text contains the port, so no suffix is added; the repeat after it is suppressed.
    print.error(no_port, "/dev/pts/3");    // names the port already
    print.error(no_port, "/dev/pts/3");
    // Any other line, such as a cycle start, lets the same error be printed again.
    print.cycle_started();
    print.error(no_port, "/dev/pts/3");
    print.error("Текст без порта");  // demonstration: no port
    const std::string t = "2026-12-13T04:05:06+00:00 ";
    EXPECT_EQ(out.str(), t + "error " + no_answer + " (порт /dev/pts/3)\n" +  //
                             t + "error " + no_port + "\n" +                  //
                             t + "#1 cycle started\n" +                       //
                             t + "error " + no_port + "\n" +                  //
                             t + "error Текст без порта\n");
}

}  // namespace
