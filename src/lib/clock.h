#pragma once
// The one source of time of the core: local wall-clock time as a day-count (what the records
// store) and a monotonic time (what every wait, time-out and back-off is measured in). The
// station owns one and hands it to whatever needs the time, so tests can move time on.

#include <atomic>
#include <chrono>
#include <mutex>

namespace lib {

class Clock {
public:
    using steady_time = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    // Local date-time, whole days since 30.12.1899 with the time of day as the fraction.
    virtual double now() const = 0;
    virtual steady_time steady() const = 0;
};

// The computer's clocks. Any thread.
const Clock& system_clock();

// A clock that stands still until told to move: both times step together. Any thread.
class ManualClock : public Clock {
public:
    explicit ManualClock(double start_date_time = 46000.5);
    double now() const override;
    steady_time steady() const override;
    void advance(std::chrono::milliseconds by);
    void set_date_time(double date_time);

private:
    mutable std::mutex mutex_;  // guards both fields
    double date_time_;
    steady_time steady_;
};

}  // namespace lib
