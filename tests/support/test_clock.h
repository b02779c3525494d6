#pragma once
// A clock whose date-time is a variable of the test, so a test moves time by assigning it. For
// objects that read the time on the main thread only; a worker that reads it needs
// lib::ManualClock.

#include "lib/clock.h"

class VariableClock : public lib::Clock {
public:
    explicit VariableClock(const double& date_time) : date_time_(date_time) {}
    double now() const override { return date_time_; }
    steady_time steady() const override { return std::chrono::steady_clock::now(); }

private:
    const double& date_time_;
};
