#pragma once
// The simulated chromatograph: waits for the device program on its line, checks it, answers
// and streams one analysis of a synthetic chromatogram as device frames, with the faults the
// command line asks for. Type 1 also serves its total-gas mode.
//
// The separate total-gas analyzer, when asked for, runs beside it (analyzer.h).

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <vector>

#include "devsim_options.h"
#include "link/device_protocol.h"

namespace devsim {

// Set by SIGINT/SIGTERM (the signal handler) and read by the analyzer's thread as well: a
// lock-free atomic is both safe in a handler and a proper hand-over between threads.
extern std::atomic<bool> stop_requested;
static_assert(std::atomic<bool>::is_always_lock_free);

// The ADC as the device sees it: millivolts to what a frame carries.
struct Adc {
    int bits = 14;
    int ranges = 4;
    int ratio = 10;
    double volts = 2.5;

    // Full-scale divisor of the receiving program: 2^bits x ratio^(ranges - 1).
    double divisor() const;
    // Types 0 and 1: the lowest range whose 14-bit signed reading holds the value.
    void short_reading(double mv, int& range, std::int32_t& reading) const;
    // Type 2: the unsigned 24-bit reading, clamped.
    std::uint32_t long_reading(double mv) const;
};

class Simulator {
public:
    // io: the device's end of the line (non-blocking). held_slave: the program's end of a
    // pseudo-terminal kept open here (or -1), so the line survives the program's closes and
    // we can see when it has read everything.
    Simulator(Options options, int io, int held_slave);
    // Serves until the cycles are done, the lifetime or idle time-out passes, or a signal.
    int serve();

private:
    using Clock = std::chrono::steady_clock;

    bool wait_command(devproto::Bytes& burst);
    void handle_command(const devproto::Bytes& burst);
    bool program_acceptable(const devproto::Bytes& program) const;
    void run_cycle(const devproto::Bytes& program);
    void run_summ_mode();
    bool write_bytes(const std::uint8_t* data, std::size_t n);
    bool write_bytes(const devproto::Bytes& b) { return write_bytes(b.data(), b.size()); }
    // Sleeps until the moment; false when a command came
    // in meanwhile (kept for the next wait) or the simulator must stop.
    bool pause_until(Clock::time_point when);
    void linger();
    bool alive() const;
    void log(const char* fmt, ...) const;
    void write_truth(double duration_s, double scale) const;

    Options o_;
    int io_;
    int held_slave_;
    Adc adc_;
    double points_per_second_;
    double baseline_mv_;
    Clock::time_point started_;
    Clock::time_point last_command_;
    devproto::Bytes pending_;
    int programs_seen_ = 0;
    int wrong_sent_ = 0;
    int cycles_started_ = 0;
};

}  // namespace devsim
