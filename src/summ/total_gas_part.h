#pragma once
// The total-gas part of the chromatograph link: the analyzer built into a type-1 device (its
// frames, presence and zero setting), the one-second averages, the value the threshold start
// and the display read, and the history those averages fill. The link owns one and forwards
// its total-gas frames here; the main window (or the headless loop) drives the rest.

#include <boost/signals2/signal.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib/clock.h"
#include "summ/summ_history.h"

class Configuration;
class TSummThread;
namespace lib {
class lock_object;
class MessCaller;
}  // namespace lib

namespace summ {

// What the built-in analyzer's readings are worked out with. The main thread hands the part a
// copy at start, at every total-gas run and when the settings change; the acquisition thread
// never reads the configuration.
struct BuiltinSettings {
    bool use = false;        // "use"
    float null_shift = 0;    // "null"
    double summ_max10 = 10;  // "summ_max10"

    static BuiltinSettings from(const Configuration& config);
};

// Averages of the readings of one second. The reading that closes a window is not part of
// the average it closes (nor of the next one).
class SummAverager {
public:
    static constexpr double window_days = 1.0 / 86400.0;

    // A negative reading counts as 0. Returns the average when this call closes the window
    // (then the window starts again at `now`); with `flush` it always does.
    std::optional<double> add(double now, double reading, bool flush = false);
    double last_time() const { return last_; }
    std::int32_t pending() const { return count_; }

private:
    double last_ = 0;  // time of the last average, days
    double sum_ = 0;
    std::int32_t count_ = 0;
};

// Volts of a built-in reading v (14 bits): v x 10 / 8191, so 8191 is 10 V.
double builtin_volts(double v);
// Percent of the built-in analyzer: (volts + "null") x "summ_max10" x 0.1.
double builtin_percent(double volts, double null_shift, double summ_max10);
// One step of the zero setting: the shift follows the highest voltage seen, so the readings of
// clean air end at zero.
float zero_setting_step(double volts, float null_shift);

// Presence of the built-in analyzer (the thread's `presence`, the configuration's "present").
enum : std::int32_t { presence_unknown = 0, presence_present = 1, presence_absent = 2 };
// In a total-gas run, half a second of ordinary frames without a total-gas frame means the
// analyzer is absent. `samples` counts the run's frames so far.
std::int32_t presence_after_frame(std::int32_t presence, int thread_mode, long long samples,
                                  int frames_per_point, double samples_per_second);
// At the end of a run: the analyzer is reported missing once, when this run found it absent
// while it is in use and the stored state did not already say so.
bool analyzer_missing(std::int32_t device_type, std::int32_t stored_present, std::int32_t presence,
                      bool use);

// A depth kept to hundredths of a metre (toward zero), as the history stores it.
double truncate_depth(double depth);

// Prints the total-gas value at most once a second (the headless program's indicator).
class SummPrinter {
public:
    using Clock = std::chrono::steady_clock;
    // The line "summ <value with prec decimals>" when a value is shown and a second has
    // passed since the last line; nothing otherwise.
    std::optional<std::string> tick(Clock::time_point now, std::optional<double> value,
                                    std::int32_t prec);

private:
    std::optional<Clock::time_point> last_;
};

}  // namespace summ

class TotalGasPart {
public:
    static constexpr const char* missing_text =
        "Газосумматор не найден! Использование внутреннего газосумматора не возможно!";
    static constexpr const char* missing_caption = "  ОШИБКА";

    // The averages are dated by `clock`.
    TotalGasPart(lib::lock_object& data_lock, lib::MessCaller& calls,
                 const lib::Clock& clock = lib::system_clock());
    TotalGasPart(const TotalGasPart&) = delete;
    TotalGasPart& operator=(const TotalGasPart&) = delete;

    // Once, by the owner, before the first run: the controller's depth in metres (the history
    // stores it beside each average) and where each average goes (the result sender). Main
    // thread; empty: depth 0, the averages go nowhere.
    void wire(std::function<float()> current_depth, std::function<void(double)> send_total_gas);

    // Main thread: the settings the next frames are worked out with. While the zero setting
    // runs, the null shift it has found so far is kept.
    void set_builtin_settings(const summ::BuiltinSettings& settings);
    // Main thread (the settings dialog): the zero setting starts; from now on the readings of
    // status-5 frames move the null shift instead of producing readings.
    void begin_zero_setting();
    // Main thread: the zero setting ends; the null shift it found (for the configuration).
    float end_zero_setting();
    // Any thread: the null shift in use, moved by the zero setting.
    float null_shift() const;
    bool zero_setting() const;
    // Whether a reading of the built-in analyzer arrived since the zero setting began.
    bool data_received() const;

    // --- events, raised on the main thread ---
    // The built-in analyzer is missing: the operator is to be told (caption, text), and the
    // window hides the analyzer's panels.
    boost::signals2::signal<void(const std::string& caption, const std::string& text)>
        analyzer_missing;

    // Acquisition thread, under the data lock: a total-gas frame of a type-1 device, status 4
    // (the analyzer is there) or 5 (with its reading v, 14 bits). Sets presence to 1.
    void total_gas_frame(std::uint8_t status, double v, std::int32_t& presence);

    // Any thread (the acquisition holds the data lock already; the lock is recursive). Feeds
    // the averager; a closed window sets summ_value and posts on_summ_value to the main
    // thread. `final` (the analyzer is missing) always posts, so the operator is told.
    void add_summ_value(double reading, bool final);

    // Main thread, through the call queue: the history and the result sender get the average;
    // a final call shows the missing-analyzer message instead and records nothing.
    void on_summ_value(double time, double average, bool final);

    // Under the data lock.
    double summ_value() const;
    void set_summ_value(double value);

    // Main thread only.
    SummHistory& history() { return history_; }
    const SummHistory& history() const { return history_; }

private:
    lib::lock_object& lock_;
    lib::MessCaller& calls_;
    const lib::Clock& clock_;
    // Main thread only, set once by wire().
    std::function<float()> current_depth_;
    std::function<void(double)> send_total_gas_;
    // Calls posted to the main thread check it, so none reaches a part that is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    // Guarded by lock_ (the data lock, which the acquisition thread holds for each frame):
    // the settings, the zero setting's state and null shift, the value and the averager.
    summ::BuiltinSettings builtin_;
    bool zero_setting_ = false;
    bool data_received_ = false;
    double summ_value_ = 0;
    summ::SummAverager averager_;

    SummHistory history_;
};

// The total-gas indicator of the main loop, every tick: for device types 0 and 2 with "use"
// set, the separate reader's latest reading becomes the link's summ_value (whether shown or
// not, so the threshold start sees it). Returns the value to show: the link's value when "show"
// and "use" are set, the station's value when "show" and "porog_po_summe_type" are, else
// nothing.
std::optional<double> refresh_total_gas(const Configuration& config, TotalGasPart& part,
                                        const TSummThread* reader, double station_value);
