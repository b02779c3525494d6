/*
 * Turns the built-in analyzer's frames into volts, then percent, and feeds them to a one-second
 * averager. When a window closes, the average is stored and posted to the main thread, which hands
 * it to the result sender and to the history together with the truncated depth. While the zero
 * setting runs, frames move the null shift instead of producing readings. Everything except the
 * history and the wired callbacks is touched under the data lock. Each tick, `refresh_total_gas`
 * picks the value the indicator shows.
 */
#include "summ/total_gas_part.h"

#include <cmath>

#include "lib/lock.h"
#include "lib/mess_caller.h"
#include "lib/numstr.h"
#include "settings/configuration.h"
#include "summ/summ_thread.h"

namespace summ {

BuiltinSettings BuiltinSettings::from(const Configuration& config) {
    return BuiltinSettings{config.summ_use, config.summ_null, config.summ_max10};
}

std::optional<double> SummAverager::add(double now, double reading, bool flush) {
    if (reading < 0) reading = 0;
    // Readings only accumulate while the window is open. The first reading at or past one second
    // (1/86400 day) since `last_` closes the window and is dropped, and so is a flushed reading
    // when the window already holds some. With `last_` still 0, a clock more than a second past
    // zero closes at once and returns that reading itself.
    if (!flush && now - last_ < window_days) {
        sum_ += reading;
        ++count_;
        return std::nullopt;
    }
    const double average = count_ > 0 ? sum_ / count_ : reading;
    sum_ = 0;
    count_ = 0;
    last_ = now;
    return average;
}

double builtin_volts(double v) {
    // Example: v = 8191 gives 10 V, and v = 4096 gives about 5.0006 V.
    return v * 10.0 * (1.0 / 8191.0);
}

double builtin_percent(double volts, double null_shift, double summ_max10) {
    // Example: 2 V with null -0.5 and summ_max10 10 gives 1.5 x 10 x 0.1 = 1.5 percent.
    return (volts + null_shift) * summ_max10 * 0.1;
}

float zero_setting_step(double volts, float null_shift) {
    // Example: shift 0 and 0.3 V give a shift of -0.3. A later 0.2 V is not above 0.3, so the
    // shift stays at -0.3.
    return volts > -static_cast<double>(null_shift) ? static_cast<float>(-volts) : null_shift;
}

std::int32_t presence_after_frame(std::int32_t presence, int thread_mode, long long samples,
                                  int frames_per_point, double samples_per_second) {
    // Example: 10 frames per point at 100 samples a second sets the limit at 500 frames. An
    // analyzer already marked present is never turned absent here.
    if (thread_mode == 1 && presence != presence_present &&
        static_cast<double>(samples) > frames_per_point * samples_per_second * 0.5)
        return presence_absent;
    return presence;
}

bool analyzer_missing(std::int32_t device_type, std::int32_t stored_present, std::int32_t presence,
                      bool use) {
    return device_type == device_tiron && stored_present != presence_absent &&
           presence == presence_absent && use;
}

double truncate_depth(double depth) {
    // Example: 12.349 gives 12.34, and -1.239 gives -1.23 (toward zero).
    return std::trunc(depth * 100.0) * 0.01;
}

std::optional<std::string> SummPrinter::tick(Clock::time_point now, std::optional<double> value,
                                             std::int32_t prec) {
    if (!value) return std::nullopt;
    // With no line printed yet, the first value shown is printed at once.
    if (last_ && now - *last_ < std::chrono::seconds(1)) return std::nullopt;
    last_ = now;
    return "summ " + lib::real_to_text(*value, prec);
}

}  // namespace summ

TotalGasPart::TotalGasPart(lib::lock_object& data_lock, lib::MessCaller& calls,
                           const lib::Clock& clock)
    : lock_(data_lock), calls_(calls), clock_(clock) {}

void TotalGasPart::wire(std::function<float()> current_depth,
                        std::function<void(double)> send_total_gas) {
    current_depth_ = std::move(current_depth);
    send_total_gas_ = std::move(send_total_gas);
}

void TotalGasPart::set_builtin_settings(const summ::BuiltinSettings& settings) {
    lib::Locker hold(lock_);
    const float found = builtin_.null_shift;
    builtin_ = settings;
    // Dropping the found shift here would lose the zero setting's progress whenever settings are
    // reapplied mid-setting.
    if (zero_setting_) builtin_.null_shift = found;
}

void TotalGasPart::begin_zero_setting() {
    lib::Locker hold(lock_);
    zero_setting_ = true;
    data_received_ = false;
}

float TotalGasPart::end_zero_setting() {
    lib::Locker hold(lock_);
    zero_setting_ = false;
    return builtin_.null_shift;
}

float TotalGasPart::null_shift() const {
    lib::Locker hold(lock_);
    return builtin_.null_shift;
}

bool TotalGasPart::zero_setting() const {
    lib::Locker hold(lock_);
    return zero_setting_;
}

bool TotalGasPart::data_received() const {
    lib::Locker hold(lock_);
    return data_received_;
}

void TotalGasPart::total_gas_frame(std::uint8_t status, double v, std::int32_t& presence) {
    lib::Locker hold(lock_);
    // Presence is set before the `use` check, so any total-gas frame marks the analyzer present,
    // even when it is not in use.
    presence = summ::presence_present;
    if (!builtin_.use) return;
    // A status-4 frame only announces the analyzer.
    if (status != 5) return;
    const double volts = summ::builtin_volts(v);
    data_received_ = true;
    if (zero_setting_) {
        builtin_.null_shift = summ::zero_setting_step(volts, builtin_.null_shift);
        return;
    }
    add_summ_value(summ::builtin_percent(volts, builtin_.null_shift, builtin_.summ_max10), false);
}

void TotalGasPart::add_summ_value(double reading, bool final) {
    lib::Locker hold(lock_);
    const double now = clock_.now();
    // A missing analyzer must reach the operator even when it comes within a second of the
    // last average, so a final call always closes the window.
    const auto average = averager_.add(now, reading, final);
    if (!average) return;
    summ_value_ = *average;
    // Copying a weak pointer keeps the posted call from touching a destroyed part: once `alive_`
    // is gone, `lock()` yields null and the call does nothing.
    std::weak_ptr<int> alive = alive_;
    const double value = *average;
    calls_.call([this, alive, now, value, final] {
        if (alive.lock()) on_summ_value(now, value, final);
    });
}

void TotalGasPart::on_summ_value(double time, double average, bool final) {
    if (final) {
        // The final value (0 from the missing-analyzer path) raises only the signal; it never
        // reaches the sender or the history.
        analyzer_missing(missing_caption, missing_text);
        return;
    }
    if (send_total_gas_) send_total_gas_(average);
    const double depth = current_depth_ ? summ::truncate_depth(current_depth_()) : 0.0;
    history_.append(time, static_cast<float>(average), static_cast<float>(depth));
}

double TotalGasPart::summ_value() const {
    lib::Locker hold(lock_);
    return summ_value_;
}

void TotalGasPart::set_summ_value(double value) {
    lib::Locker hold(lock_);
    summ_value_ = value;
}

std::optional<double> refresh_total_gas(const Configuration& config, TotalGasPart& part,
                                        const TSummThread* reader, double station_value) {
    // Without a reader, 0 is stored.
    if (config.summ_use && config.device_type != device_tiron)
        part.set_summ_value(reader ? reader->current_reading() : 0.0);
    if (config.summ_show && config.summ_use) return part.summ_value();
    if (config.summ_show && config.porog_po_summe_type) return station_value;
    return std::nullopt;
}
