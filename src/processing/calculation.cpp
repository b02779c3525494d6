/*
 * Calculates one analysis in stages. calculate() takes the data lock, computes both zero levels
 * until they exist, then hands each gas without an absolute record to calculate_gas. That method
 * tests readiness, may move the gas's working window, measures the peak through the peaks
 * functions and turns its area into a concentration. The record that completes the list triggers
 * add_derived_records, which sets results_ready_. calculate (with notify) or confirm then stamps
 * the time and raises calculated outside the lock.
 */
#include "processing/calculation.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <ostream>

#include "lib/beep.h"
#include "lib/datetime.h"
#include "lib/lock.h"
#include "lib/numstr.h"
#include "processing/gaz_options.h"
#include "processing/peak_search.h"
#include "processing/sample_source.h"
#include "lib/logs.h"
#include "settings/configuration.h"

namespace {

std::string auto_text(double v) {
    return lib::real_to_text(v);
}
std::string fixed6(double v) {
    return lib::real_to_text(v, 6);
}

// Writes the low bytes of bits, least significant first; a count of 6 in 4 bytes gives 06 00 00
// 00.
void write_le(std::ostream& out, std::uint64_t bits, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((bits >> (8 * i)) & 0xFF));
}
// The IEEE bit pattern goes out little-endian whatever the host's byte order.
void write_double(std::ostream& out, double v) {
    write_le(out, std::bit_cast<std::uint64_t>(v), 8);
}

}  // namespace

Calculation::Calculation(const SampleSource& samples, GazOptions& gases,
                         const Configuration& config, lib::lock_object& lock,
                         const lib::Clock& clock)
    : samples_(samples),
      gases_(gases),
      config_(config),
      lock_(lock),
      clock_(clock),
      trace_(std::make_unique<SimpleFileLog>(trace_file_name)) {
    // With threshold -1 tracing() is false, so no trace lines are built until a caller raises it
    // above 0.
    trace_->set_threshold(-1);
}

Calculation::~Calculation() = default;

void Calculation::set_folder(const std::string& folder) {
    // The log object is replaced for the new path; its threshold is carried over so an enabled
    // trace stays enabled.
    int threshold = trace_->threshold();
    trace_ = std::make_unique<SimpleFileLog>(folder + trace_file_name);
    trace_->set_threshold(threshold);
}

bool Calculation::tracing() const {
    return trace_->threshold() > 0;
}

// Zero levels keep their old values until compute_zero overwrites them; clearing results_ready_
// drops results that were waiting for confirm().
void Calculation::reset() {
    results_.clear();
    zero_done_ = false;
    results_ready_ = false;
}

const CalculatedGaz* Calculation::find_absolute(const std::string& name) const {
    // Only absolute records match, so a total or relative name never counts as a calculated gas;
    // two gases with one name resolve to the same first record.
    for (const CalculatedGaz& r : results_)
        if (!r.derived && r.name == name) return &r;
    return nullptr;
}

const CalculatedGaz* Calculation::absolute_record(int gas_index) const {
    if (gas_index < 0 || gas_index >= gases_.count()) return nullptr;
    return find_absolute(gases_.gas(gas_index).name);
}

bool Calculation::all_calculated() const {
    for (const Gaz& g : gases_.gases)
        if (find_absolute(g.name) == nullptr) return false;
    return true;
}

void Calculation::calculate(float depth, bool notify) {
    depth_ = depth;
    {
        lib::Locker hold(lock_);
        if (!zero_done_) {
            compute_zero(0);
            compute_zero(1);
        }
        for (int g = 0; g < gases_.count(); ++g)
            if (find_absolute(gases_.gas(g).name) == nullptr) calculate_gas(g);
    }
    // The flag is cleared before the signal, so a complete list is published once; without notify
    // it stays set for confirm().
    if (results_ready_ && notify) {
        results_ready_ = false;
        {
            lib::Locker hold(lock_);
            calculation_time_ = clock_.now();
        }
        calculated(results_, depth);
    }
}

void Calculation::confirm() {
    if (!results_ready_) return;
    results_ready_ = false;
    {
        lib::Locker hold(lock_);
        calculation_time_ = clock_.now();
    }
    calculated(results_, static_cast<float>(depth_));
    lib::beep(1000, 40);
    lib::beep(600, 40);
}

void Calculation::compute_zero(int channel) {
    const double rate = config_.samples_per_second;
    auto level = peaks::zero_level(samples_, channel, config_.zero_calc_seconds, rate);
    // Too few samples yet: zero_done_ stays false and the next calculate() tries again.
    if (!level) return;
    zero_level_[channel] = config_.demo ? -10.0 : *level;
    zero_done_ = true;
}

void Calculation::calculate_gas(int g) {
    Gaz& gas = gases_.gas(g);
    const int ch = gas.channel;
    // A channel the device does not have (a hand-edited settings file) gives no result,
    // like a window that is too narrow.
    if (ch < 0 || ch >= SampleSource::channel_count) return;
    const double rate = config_.samples_per_second;
    long long s = peaks::index_of(gas.working_start, rate);
    long long e = peaks::index_of(gas.working_end, rate);
    // The window must span more than 5 samples: at 10 samples/s a 10..14 s window gives indices
    // 100..140 and passes.
    if (e - s <= 5) return;
    if (s < 0 || e < 0) return;

    const int n = samples_.point_count();
    const double n_d = n;
    // Ready when the cycle has nearly all its samples or when correct_gas_seconds of signal follow
    // the window: with rate 10, correct_gas_seconds 5 and e = 140, once n >= 190.
    const bool complete = n_d >= config_.cycle_duration() * rate - 5;
    const bool followed = n_d - static_cast<double>(e) >= config_.correct_gas_seconds * rate;
    if (!complete && !followed) return;
    // A cycle of unknown length counts as complete from the start; with no samples yet
    // there is still nothing to measure.
    if (n <= 0) return;

    if (config_.retention_correction) {
        if (auto w = peaks::correct_window(samples_, ch, {s, e}, rate)) {
            gas.working_start = static_cast<float>(static_cast<double>(w->start) / rate);
            gas.working_end = static_cast<float>(static_cast<double>(w->end) / rate);
        }
        // The indices are taken again from the stored floats, so the measured window is exactly
        // the working window the gas now keeps.
        s = peaks::index_of(gas.working_start, rate);
        e = peaks::index_of(gas.working_end, rate);
    }

    const peaks::PeakMeasurement m =
        peaks::measure_peak(samples_, ch, {s, e}, rate, config_.calc_result_from_pick);

    LogBase* trace = tracing() ? trace_.get() : nullptr;
    if (trace) {
        trace->log_message(
            "Gaz " + std::to_string(g) + " ch" + std::to_string(ch) + " index(" +
                std::to_string(m.start) + ", " + std::to_string(m.end) + ")" +
                " gaz_null = " + fixed6(m.gaz_null) + " pick_value = " + fixed6(m.pick_value) +
                " max_value = " + fixed6(m.max_value) + " square = " + fixed6(m.square),
            0);
    }
    double conc = concentration_function(g, m.square, trace);
    // A NaN becomes 0 first, because both comparisons below are false for NaN and would let it
    // through.
    if (std::isnan(conc)) conc = 0;
    if (conc < config_.min_gaz_value) conc = 0;
    if (conc > 100) conc = 100;
    if (trace) trace->log_message(" percent = " + fixed6(conc), 0);

    CalculatedGaz r;
    r.colour = gas.colour;
    r.name = gas.name;
    r.text = gas.name + ": площадь = " + auto_text(m.square) + ", конц. = " + auto_text(conc) + "%";
    r.parameter_name = gas.name + "_абс";
    r.value_text = " " + auto_text(conc) + "% ";
    r.short_name = gas.short_name;
    r.concentration = conc;
    r.area = m.square;
    r.peak_value = m.pick_value;
    r.derived = false;
    results_.push_back(std::move(r));

    // Until the derived records are appended results_ holds absolute records only, so its size
    // counts the finished gases.
    if (static_cast<int>(results_.size()) == gases_.count()) add_derived_records();
}

void Calculation::add_derived_records() {
    const std::size_t count = results_.size();
    double total = 0;
    for (const CalculatedGaz& r : results_) total += r.concentration;
    // Relative values are shares of the capped total: absolutes 60 and 50 give a total of 100 and
    // relatives 60 and 50.
    if (total > 100) total = 100;

    CalculatedGaz sum;
    sum.name = total_name;
    sum.text = std::string(total_name) + " = " + auto_text(total) + "%";
    sum.parameter_name = total_name;
    sum.value_text = " " + auto_text(total) + "% ";
    sum.short_name = "GS";
    sum.concentration = total;
    sum.derived = true;
    results_.push_back(std::move(sum));

    // Each relative record is named after the gas of its absolute record: gases may finish
    // out of list order when their windows are not in time order.
    for (std::size_t i = 0; i < count; ++i) {
        // A copy, not a reference: the push_back below may reallocate results_.
        const CalculatedGaz abs = results_[i];
        // A zero total gives every relative value 0 instead of dividing by it.
        const double rel = std::fabs(total) > 1e-20 ? abs.concentration / total * 100 : 0;
        CalculatedGaz r;
        r.colour = abs.colour;
        r.name = abs.name + "_отн";
        r.text = r.name + " = " + auto_text(rel) + "%";
        r.parameter_name = r.name;
        r.value_text = " " + auto_text(rel) + "% ";
        r.short_name = abs.short_name + "r";
        r.concentration = rel;
        r.derived = true;
        results_.push_back(std::move(r));
    }
    results_ready_ = true;
}

void Calculation::write_results(std::ostream& out) const {
    out.write("CALC", 4);
    out.put('\0');
    const int count = gases_.count();
    write_le(out, static_cast<std::uint32_t>(count), 4);
    for (int i = 0; i < count; ++i) {
        // Looked up by list position, so the file follows the gas list, not the order in which the
        // gases finished.
        const CalculatedGaz* r = absolute_record(i);
        write_double(out, r ? r->concentration : 0.0);
        write_double(out, r ? r->area : 0.0);
        write_double(out, r ? r->peak_value : 0.0);
    }
}
