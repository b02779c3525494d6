/*
 * Runs one acquisition on its own thread. handshake opens the device and sends either the program
 * or the total-gas command. run then loops over frame batches until one of these happens: a
 * time-out, an end marker, foreign frames, an exhausted device or terminate. Each batch is
 * processed under the data lock, where PointBuilder turns frame counters and values into evenly
 * spaced, averaged curve points, and the batch's points go to the main thread in one posted call.
 * The device is closed before on_end_ is posted, and the main thread's end handler joins this
 * thread.
 */
#include "link/tavro_thread.h"

#include <pthread.h>
#include <sched.h>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "lib/lock.h"
#include "lib/mess_caller.h"
#include "settings/configuration.h"

AcquisitionSettings AcquisitionSettings::from(const Configuration& config, bool continuous_mode) {
    AcquisitionSettings s;
    s.device_type = config.device_type;
    s.demo = config.demo;
    s.samples_per_second = config.samples_per_second;
    s.screen_seconds = config.screen_seconds;
    s.slave_start_sec = config.slave_start_sec;
    s.adc_bits = config.adc_bits;
    s.adc_ranges = config.adc_ranges;
    s.adc_range_ratio = config.adc_range_ratio;
    s.adc_input_voltage = config.adc_input_voltage;
    s.cycle_duration = config.cycle_duration();
    s.summ_use = config.summ_use;
    s.present = config.summ_present;
    s.slave_handle = continuous_mode ? config.slave_window_handle : 0;
    s.port = {config.port_name, config.baud_rate, config.parity, config.stop_bits};
    s.program = devproto::make_program(config, false);
    s.frame = devproto::frame_settings_of(config);
    return s;
}

double AcquisitionSettings::full_scale() const {
    // The full count is 2^adc_bits times adc_range_ratio for each range beyond the first. For
    // example, 16 bits with ratio 4 and 3 ranges gives 65536 × 16 = 1048576.
    return std::pow(2.0, adc_bits) * std::pow(static_cast<double>(adc_range_ratio), adc_ranges - 1);
}

// Copies at most 50 values, marks the 20 largest and then the 20 smallest as gone, and averages
// the rest. With 50 values the middle 10 remain; with 40 or fewer every value is dropped and the
// result is 0.
double trimmed_mean(const double* values, int count) {
    constexpr int drop = 20;
    std::array<double, 50> v{};
    count = std::clamp(count, 0, 50);
    std::copy(values, values + count, v.begin());
    std::array<bool, 50> gone{};
    const auto drop_one = [&](bool largest) {
        int best = -1;
        for (int i = 0; i < count; ++i) {
            if (gone[i]) continue;
            // Strict comparisons keep the first index among equal values.
            if (best < 0 || (largest ? v[i] > v[best] : v[i] < v[best])) best = i;
        }
        if (best >= 0) gone[best] = true;
    };
    for (int i = 0; i < drop; ++i) drop_one(true);
    for (int i = 0; i < drop; ++i) drop_one(false);
    double sum = 0;
    int left = 0;
    for (int i = 0; i < count; ++i) {
        if (gone[i]) continue;
        sum += v[i];
        ++left;
    }
    return left == 0 ? 0.0 : sum / left;
}

int counter_step(int previous, int current) {
    const int p = previous & 0x7F;
    const int c = current & 0x7F;
    // Only a step from the upper half to the lower half is a wrap; any other step back is the
    // counter going back (a repeated frame), not 127 lost ones, and takes the count back with it.
    if (p > 64 && c < 64) return c + 128 - p;
    // For example, previous 120 and current 3 give 3 + 128 - 120 = 11, while previous 10 and
    // current 8 give -2.
    return c - p;
}

PointBuilder::PointBuilder(const AcquisitionSettings& settings)
    : settings_(settings),
      per_point_(settings.frames_per_point()),
      scale_(1000.0 * settings.adc_input_voltage / settings.full_scale()) {}

void PointBuilder::feed(const AcqFrame& frame, const PointSink& sink) {
    const int c = frame.counter & 0x7F;
    total_ += counter_step(previous_counter_, c);
    previous_counter_ = c;

    const double rate = settings_.samples_per_second;
    // The result is truncated; total_ 4000, rate 400 and per_point_ 1 give 10 s.
    seconds_ =
        rate > 0 ? static_cast<std::int32_t>(static_cast<double>(total_) / rate / per_point_) : 0;
    for (int ch = 0; ch < 2; ++ch) current_[ch] = frame.values[ch] * scale_;

    // Frames the counter skipped are filled in by straight-line interpolation. With used_ 10 and
    // total_ 13, slots 11, 12 and 13 get previous plus 1/3, 2/3 and all of the difference. Every
    // per_point_ slots make one point. When the counter went back, total_ ≤ used_, the loop does
    // not run and span is never 0 inside it.
    const double span = static_cast<double>(total_ - used_);
    for (long long j = used_ + 1; j <= total_; ++j) {
        const double step = static_cast<double>(j - used_);
        for (int ch = 0; ch < 2; ++ch)
            buffer_[ch][k_] = previous_[ch] + step * (current_[ch] - previous_[ch]) / span;
        if (++k_ < per_point_) continue;
        CurvePoint point;
        for (int ch = 0; ch < 2; ++ch)
            point.values[ch] =
                per_point_ == 1 ? current_[ch] : trimmed_mean(buffer_[ch].data(), per_point_);
        point.seconds = seconds_;
        if (sink) sink(point);
        k_ = 0;
    }
    // used_ follows total_ even when it fell back, so later frames interpolate from the new count.
    used_ = total_;
    previous_ = current_;
}

TTavroThread::TTavroThread(std::unique_ptr<DeviceLink> device, int thread_mode,
                           AcquisitionSettings settings, lib::lock_object& lock,
                           lib::MessCaller& calls, AcquisitionHooks hooks, PointsSink add_points,
                           std::function<void()> on_started, std::function<void()> on_end)
    : device_(std::move(device)),
      thread_mode_(thread_mode),
      settings_(std::move(settings)),
      lock_(lock),
      calls_(calls),
      hooks_(std::move(hooks)),
      add_points_(std::move(add_points)),
      on_started_(std::move(on_started)),
      on_end_(std::move(on_end)),
      builder_(settings_),
      presence_(settings_.present) {}

TTavroThread::~TTavroThread() {
    terminate();
    join();
}

void TTavroThread::start() {
    thread_ = std::thread([this] { run(); });
}

void TTavroThread::terminate() {
    terminate_.store(true);
    // The device outlives the thread (it is ours), and its cancel may come from any thread.
    if (device_) device_->cancel();
}

void TTavroThread::join() {
    // Skips the join when called from the thread itself, which std::thread would report as a
    // deadlock error.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// The measured frame count over the cycle duration replaces the rate only when the elapsed time is
// within 3 s of the cycle duration. A rate under 5 becomes 10, and nullopt means no change. For
// example, 12000 frames in a 30 s cycle, measured over 31 s, give 400.
std::optional<float> TTavroThread::measure_rate(double elapsed_s, long long frames,
                                                std::int32_t cycle_duration, float current_rate) {
    float rate = current_rate;
    if (cycle_duration > 0 && std::fabs(elapsed_s - cycle_duration) < 3.0)
        rate = static_cast<float>(static_cast<double>(frames) / cycle_duration);
    if (rate < 5.0f) rate = 10.0f;
    if (rate == current_rate) return std::nullopt;
    return rate;
}

bool TTavroThread::handshake() {
    // rc_port_error marks an open failure and rc_timeout an unanswered program; run turns either
    // into start_failed_.
    if (!device_ || !device_->open(settings_)) {
        status_ = rc_port_error;
        return false;
    }
    if (thread_mode_ == 0) {
        if (!device_->send_program(settings_.program)) {
            status_ = rc_timeout;
            return false;
        }
    } else {
        // No answer is awaited, so once the port is open this path always succeeds.
        device_->send_summator_command();
    }
    return true;
}

void TTavroThread::run() {
    // The device streams 400 frames a second into a queue that is big but not endless: ask for
    // a real-time priority, and carry on without it when the system refuses.
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);

    using clock = std::chrono::steady_clock;
    status_ = rc_ok;
    if (!handshake()) {
        start_failed_ = true;
    } else if (!terminate_.load()) {
        calls_.call(on_started_);
        {
            lib::Locker hold(lock_);
            if (hooks_.run_started) hooks_.run_started();
        }
        const auto start_tick = clock::now();
        std::vector<AcqFrame> frames;
        std::vector<CurvePoint> points;
        while (!terminate_.load()) {
            frames.clear();
            const ResultCodes code = device_->read_frames(frames);
            if (!frames.empty()) {
                // One lock and one post per batch, however many frames it holds.
                points.clear();
                {
                    lib::Locker hold(lock_);
                    for (const AcqFrame& frame : frames) process(frame, points);
                }
                if (!points.empty() && add_points_)
                    calls_.call([add = add_points_, batch = points] { add(batch); });
            }
            // Only the type-2 device measures its rate, at its end marker. It uses the frames
            // counted in process and the time since the handshake ended.
            if (code == rc_end_marker && settings_.device_type == device_velor) {
                const double elapsed =
                    std::chrono::duration<double>(clock::now() - start_tick).count();
                measured_rate_ = measure_rate(elapsed, type2_frames_, settings_.cycle_duration,
                                              settings_.samples_per_second);
            }
            if (code == rc_timeout || code == rc_end_marker || code == rc_foreign_frames) {
                status_ = code;
                break;
            }
            // This break leaves status_ at rc_ok.
            if (device_->exhausted()) break;
        }
    }
    if (device_) device_->close();
    // The end handler runs on the main thread; it joins this thread.
    calls_.call(on_end_);
    finished_.store(true);
}

void TTavroThread::process(const AcqFrame& frame, std::vector<CurvePoint>& points) {
    // On the type-1 device, frames of status 4 or 5 go to the total-gas hook while presence_ is
    // not 2, and they do not advance the point builder.
    if (settings_.device_type == device_tiron && presence_ != 2 &&
        (frame.status == 4 || frame.status == 5)) {
        if (hooks_.total_gas_frame) hooks_.total_gas_frame(frame, presence_);
        return;
    }
    builder_.feed(frame, [&](const CurvePoint& point) {
        // Points are built in every mode so seconds() stays current, but only mode 0 keeps them.
        // Points past screen_seconds are dropped, and the slave start fires on each point whose
        // seconds equal slave_start_sec.
        if (thread_mode_ != 0) return;
        if (point.seconds <= settings_.screen_seconds) points.push_back(point);
        if (settings_.slave_handle != 0 && point.seconds == settings_.slave_start_sec &&
            hooks_.start_slave)
            hooks_.start_slave(settings_.slave_handle);
    });
    if (settings_.device_type == device_velor) ++type2_frames_;
    if (hooks_.indicators) hooks_.indicators(frame, builder_.seconds());
    // In total-gas mode, presence_ becomes 2 once sample_count() exceeds half of frames_per_point
    // × samples_per_second; after that, status 4 or 5 frames no longer reach the hook.
    if (settings_.device_type == device_tiron && thread_mode_ == 1 && presence_ != 1 &&
        static_cast<double>(builder_.sample_count()) >
            builder_.frames_per_point() * static_cast<double>(settings_.samples_per_second) * 0.5)
        presence_ = 2;
}
