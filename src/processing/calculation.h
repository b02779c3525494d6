#pragma once
// The calculation of one analysis: zero levels, then each gas as soon as enough signal has
// followed its window (optional retention-time correction, baseline, peak, area,
// concentration), then the total and the relative values, published once per analysis.

#include <array>
#include <boost/signals2/signal.hpp>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "lib/clock.h"
#include "processing/calculated_gaz.h"

class Configuration;
class GazOptions;
class LogBase;
class SimpleFileLog;
class SampleSource;
namespace lib {
class lock_object;
}

class Calculation {
public:
    static constexpr const char* total_name = "сумм_газ";
    static constexpr const char* trace_file_name = "_calc.log";

    // Gas index, area, trace (may be null) -> concentration, percent.
    using ConcentrationFunction = std::function<double(int, double, LogBase*)>;
    using CalculatedSignal =
        boost::signals2::signal<void(const std::vector<CalculatedGaz>&, float)>;

    // Nothing is owned: the samples of the current analysis (the chromatograph link), the
    // gas list, the configuration and the controller's data lock.
    Calculation(const SampleSource& samples, GazOptions& gases, const Configuration& config,
                lib::lock_object& lock, const lib::Clock& clock = lib::system_clock());
    ~Calculation();
    Calculation(const Calculation&) = delete;
    Calculation& operator=(const Calculation&) = delete;

    // Bound by the controller to the calibration store. Unbound, calculate() throws
    // std::bad_function_call when the first gas becomes calculable.
    ConcentrationFunction concentration_function;
    // The complete result list and the depth; raised on the main thread, outside the lock.
    CalculatedSignal calculated;

    // Calculates whatever has become calculable; takes the data lock itself. With notify,
    // the complete results are published as soon as they exist; without, they wait for
    // confirm().
    void calculate(float depth, bool notify);
    // A new analysis: no results, zero levels to be computed again.
    void reset();
    // Every gas of the list has its absolute record.
    bool all_calculated() const;
    // Publishes results that wait for the operator (two beeps); nothing otherwise.
    void confirm();
    // "CALC", a zero byte, the number of gases (int32 LE), then per gas its concentration,
    // area and peak value (three LE doubles); zeros for a gas without a result yet.
    void write_results(std::ostream& out) const;

    const std::vector<CalculatedGaz>& results() const { return results_; }
    // The absolute record of a gas of the list (matched by name), or null.
    const CalculatedGaz* absolute_record(int gas_index) const;
    double zero_level(int channel) const { return zero_level_[channel & 1]; }
    const std::array<double, 2>& zero_levels() const { return zero_level_; }
    bool zero_done() const { return zero_done_; }
    bool results_ready() const { return results_ready_; }
    double depth() const { return depth_; }
    double calculation_time() const { return calculation_time_; }
    // Written by the acquisition at the start of every run, under the data lock.
    double start_time() const { return start_time_; }
    void set_start_time(double t) { start_time_ = t; }

    // The trace goes to "_calc.log" in this folder (trailing '/'); it writes nothing unless
    // its threshold is raised above 0.
    void set_folder(const std::string& folder);
    SimpleFileLog& trace_log() { return *trace_; }

private:
    void compute_zero(int channel);
    void calculate_gas(int g);
    void add_derived_records();
    const CalculatedGaz* find_absolute(const std::string& name) const;
    bool tracing() const;

    const SampleSource& samples_;
    GazOptions& gases_;
    const Configuration& config_;
    lib::lock_object& lock_;
    const lib::Clock& clock_;  // the calculation time of the results

    std::array<double, 2> zero_level_{};
    double depth_ = 0;
    bool zero_done_ = false;
    bool results_ready_ = false;
    std::vector<CalculatedGaz> results_;
    double start_time_ = 0;
    double calculation_time_ = 0;
    std::unique_ptr<SimpleFileLog> trace_;
};
