/*
 * Provides the real clock, over lib::now and steady_clock, and a manual clock whose two times
 * change only when a caller moves them. advance steps the date-time and the monotonic time
 * together. set_date_time moves only the date-time.
 */
#include "lib/clock.h"

#include "lib/datetime.h"

namespace lib {

namespace {

class SystemClock : public Clock {
public:
    double now() const override { return lib::now(); }
    steady_time steady() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

const Clock& system_clock() {
    // Built on first call and shared by every caller after that.
    static const SystemClock clock;
    return clock;
}

ManualClock::ManualClock(double start_date_time)
    : date_time_(start_date_time), steady_(std::chrono::steady_clock::now()) {}

double ManualClock::now() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return date_time_;
}

ManualClock::steady_time ManualClock::steady() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return steady_;
}

void ManualClock::advance(std::chrono::milliseconds by) {
    std::lock_guard<std::mutex> hold(mutex_);
    steady_ += by;
    // Converts milliseconds to days at 86,400,000 per day, so one hour (3,600,000 ms) adds about
    // 0.0417.
    date_time_ += static_cast<double>(by.count()) / 86'400'000.0;
}

void ManualClock::set_date_time(double date_time) {
    std::lock_guard<std::mutex> hold(mutex_);
    date_time_ = date_time;
}

}  // namespace lib
