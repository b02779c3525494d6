/*
 * Drives acquisition runs for the main thread. Each start copies the settings, the program and a
 * freshly made device into a new TTavroThread, which reports back in two ways: hooks that it calls
 * under the data lock, and calls posted to the main thread. Every run gets a generation number,
 * and each posted call compares its number with generation_, so work still queued from a stopped
 * or earlier run does nothing. Points reaching the main thread are appended to the raw curve, and
 * each one's separated value is computed from the raw points before it.
 */
#include "link/tavro.h"

#include <chrono>
#include <cmath>

#include "lib/datetime.h"
#include "lib/lock.h"
#include "lib/mess_caller.h"
#include "link/demo_generator.h"
#include "lib/logs.h"
#include "settings/configuration.h"

Tavro::Tavro(Configuration& config, lib::lock_object& lock, lib::MessCaller& calls,
             const lib::Clock& clock)
    : config_(config), lock_(lock), calls_(calls), clock_(clock) {
    // debug_log_ is read when the factory runs, so a later set_folder still reaches the next run's
    // device.
    device_factory = [this] { return make_serial_device(debug_log_.get()); };
}

Tavro::~Tavro() {
    stop();
}

void Tavro::set_folder(const std::string& folder) {
    debug_log_ = std::make_unique<SimpleFileLog>(folder + debug_log_name);
}

void Tavro::set_port(const std::string& name, std::int32_t speed, std::int32_t parity,
                     std::int32_t stop_bits) {
    port_ = LinkPortSettings{name, speed, parity, stop_bits};
}

std::unique_ptr<DeviceLink> Tavro::make_device(const AcquisitionSettings& settings) {
    if (settings.demo) {
        // The steady clock's tick count seeds the generator, so each demonstration run differs.
        const auto seed =
            static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return make_demo_device(settings, seed, pace_demo);
    }
    return device_factory ? device_factory() : make_serial_device(debug_log_.get());
}

bool Tavro::start_analysis() {
    // summator_mode_ changes only when a thread was actually started; while a run is going,
    // nothing changes.
    if (!start_thread(0)) return false;
    summator_mode_ = false;
    return true;
}

bool Tavro::start_summator() {
    if (!start_thread(1)) return false;
    summator_mode_ = true;
    return true;
}

bool Tavro::start_thread(int thread_mode) {
    if (thread_) return false;
    // Everything the run needs is copied now, on the main thread: the caller may change the
    // program or the configuration as soon as this returns.
    AcquisitionSettings settings =
        AcquisitionSettings::from(config_, continuous_mode && continuous_mode());
    summ_.set_builtin_settings(summ::BuiltinSettings::from(config_));
    settings.port = port_;
    settings.program = program;
    std::unique_ptr<DeviceLink> device = make_device(settings);

    // Each posted call captures run by value. stop() and every later start increase generation_,
    // so a stale call compares unequal and is dropped.
    const unsigned run = ++generation_;
    AcquisitionHooks hooks;
    // These hooks run on the acquisition thread and write the fields directly. start_slave, add,
    // started and end instead reach the main thread through calls_.
    hooks.run_started = [this] {
        if (set_start_time) set_start_time(clock_.now());
        elapsed_seconds = 0;
    };
    hooks.indicators = [this](const AcqFrame& frame, std::int32_t seconds) {
        adc_value = frame.adc;
        range_code = frame.range;
        temperature = static_cast<float>(frame.temperature);
        elapsed_seconds = seconds;
    };
    hooks.total_gas_frame = [this](const AcqFrame& frame, std::int32_t& presence) {
        total_gas_frame(frame, presence);
    };
    hooks.start_slave = [this, run](std::int64_t slave) {
        calls_.call([this, run, slave] {
            if (run == generation_) slave_start_due(slave);
        });
    };
    auto add = [this, run](const std::vector<CurvePoint>& points) {
        if (run == generation_) add_points(points);
    };
    auto started = [this, run] {
        if (run == generation_) on_started();
    };
    auto end = [this, run] {
        if (run == generation_) on_thread_end();
    };
    // Cleared before the thread exists, so starting() holds until on_started sets accepted_ or
    // on_thread_end sets idle_.
    link_status_ = rc_ok;
    accepted_ = false;
    start_failed_ = false;
    idle_ = false;
    thread_ = std::make_unique<TTavroThread>(std::move(device), thread_mode, std::move(settings),
                                             lock_, calls_, std::move(hooks), std::move(add),
                                             std::move(started), std::move(end));
    thread_->start();
    return true;
}

void Tavro::on_started() {
    if (!thread_) return;
    accepted_ = true;
    // An analysis starts with empty curves; a total-gas run keeps the last chromatogram.
    if (thread_->thread_mode() == 0) {
        raw_.clear();
        separated_.clear();
    }
}

void Tavro::total_gas_frame(const AcqFrame& frame, std::int32_t& presence) {
    summ_.total_gas_frame(frame.status, frame.values[0], presence);
}

bool Tavro::stop() {
    if (!thread_) return false;
    thread_->terminate();
    thread_->join();
    thread_.reset();
    ++generation_;  // what the run posted and nobody ran yet is ignored
    summator_mode_ = false;
    idle_ = true;
    return true;
}

void Tavro::on_thread_end() {
    if (!thread_) return;
    // on_thread_end is the thread's last post, so this join waits at most for run() to return. The
    // thread's results must be read before reset destroys it.
    thread_->join();
    const std::int32_t presence = thread_->presence();
    link_status_ = thread_->status();
    start_failed_ = thread_->start_failed();
    const auto rate = thread_->measured_rate();
    thread_.reset();

    // The thread closed the port before it posted this.
    summator_mode_ = false;
    idle_ = true;

    // The check sees both the stored summ_present and the run's new presence; only afterwards does
    // the new value replace the stored one.
    if (summ::analyzer_missing(config_.device_type, config_.summ_present, presence,
                               config_.summ_use))
        analyzer_missing();
    config_.summ_present = presence;
    // The type-2 device's real point rate scales the next analysis.
    if (rate) config_.samples_per_second = *rate;
}

void Tavro::add_points(const std::vector<CurvePoint>& points) {
    for (const CurvePoint& point : points) add_point(point);
}

void Tavro::add_point(const CurvePoint& point) {
    raw_.push_back(point);
    separated_.push_back(point);
    // separate reads raw_ at n and before it, so the raw point must be appended first.
    separate(raw_.size() - 1);
}

void Tavro::separate_again() {
    separated_.resize(raw_.size());
    // separate reads only raw_, so each point's separated value is recomputed independently of the
    // others.
    for (std::size_t n = 0; n < raw_.size(); ++n) separate(n);
}

// With p = gh_points and k = gh_koeff, a weighted sum of differences between consecutive earlier
// raw points is subtracted. Each difference raw[n-j-1] - raw[n-j], for j = 0 to p-2, is weighted
// by 1/(p-j)². The sum is divided by p and by 0.1·k, and the result is clamped at floor. For p =
// 3, j = 0 divides by 9 and j = 1 by 4. Points with n ≤ p, or p or k zero, keep the raw value
// unclamped.
void Tavro::separate(std::size_t n) {
    separated_[n] = raw_[n];
    const long long points = config_.gh_points;
    const double k = config_.gh_koeff;
    if (static_cast<long long>(n) <= points) return;
    for (int ch = 0; ch < CurvePoint::channels; ++ch) {
        if (points == 0 || k == 0) continue;
        double sum = 0;
        for (long long j = 0; j <= points - 2; ++j) {
            const double d = static_cast<double>(points - j);
            sum += (raw_[n - j - 1].values[ch] - raw_[n - j].values[ch]) / (d * d);
        }
        double value = raw_[n].values[ch] - sum / static_cast<double>(points) / (0.1 * k);
        if (value < floor[ch]) value = floor[ch];
        separated_[n].values[ch] = value;
    }
}

void Tavro::copy_to_view(std::vector<CurvePoint>& view) const {
    const std::size_t n = separated_.size();
    // Only the tail the view lacks is copied; points already in the view are not rewritten.
    if (view.size() >= n) return;
    const std::size_t from = view.size();
    view.resize(n);
    for (std::size_t i = from; i < n; ++i) {
        for (int c = 0; c < CurvePoint::channels; ++c) {
            view[i].values[c] = raw_[i].values[c];
            // The second series is the separated value minus floor, so it is 0 wherever the
            // separation was clamped.
            view[i].second[c] = separated_[i].values[c] - floor[c];
        }
        view[i].seconds = raw_[i].seconds;
    }
}
