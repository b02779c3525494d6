#pragma once
// The acquisition of one run: frames from the device (or the demonstration) become chromatogram
// points, which reach the main thread through the call queue.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/curve_point.h"
#include "lib/result_codes.h"
#include "link/device_protocol.h"

class Configuration;
namespace lib {
class lock_object;
class MessCaller;
}  // namespace lib

// One frame as the acquisition takes it: from the device's frame reader or the demonstration.
struct AcqFrame {
    std::uint8_t status = 0;            // range or valve code; 4 and 5 mark total-gas frames
    int counter = 0;                    // 7-bit frame counter
    std::array<double, 2> values{};     // channel readings, range factor applied
    std::array<std::int32_t, 2> adc{};  // raw readings for the ADC indicator
    std::int32_t range = 0;             // range or status code for the indicator
    double temperature = 0;             // column temperature (type 2)
};

// Port settings of the chromatograph as the configuration holds them.
struct LinkPortSettings {
    std::string name = "COM1";
    std::int32_t speed = 38400;
    std::int32_t parity = 2;     // index into "n", "o", "e", "m", "s"
    std::int32_t stop_bits = 0;  // index into "1", "1.5", "2"
};

// Everything a run needs, copied on the main thread when the run is asked: the thread opens the
// port, sends the program and reads frames with these values and never reads the configuration
// that the main thread may change meanwhile (a warm-up restores its program at once).
struct AcquisitionSettings {
    std::int32_t device_type = 0;
    bool demo = false;
    float samples_per_second = 8.0f;  // "посылок_в_секунду"
    std::int32_t screen_seconds = 120;
    std::int32_t slave_start_sec = 30;
    std::int32_t adc_bits = 14;
    std::int32_t adc_ranges = 4;
    std::int32_t adc_range_ratio = 10;
    double adc_input_voltage = 2.5;
    std::int32_t cycle_duration = 120;
    bool summ_use = false;
    std::int32_t present = 0;
    // The main instance in continuous mode with a known slave starts the slave's analysis:
    // the slave's handle, 0 when no start is due.
    std::int64_t slave_handle = 0;
    // The device: its port, the program sent at the start, the frame reader's settings.
    LinkPortSettings port;
    devproto::DeviceProgram program{};
    devproto::FrameSettings frame;

    static AcquisitionSettings from(const Configuration& config, bool continuous_mode);

    // Frames per chromatogram point: 1 for type 2, else 50.
    int frames_per_point() const { return device_type == 2 ? 1 : 50; }
    // Full-scale divisor 2^bits × ratio^(ranges − 1).
    double full_scale() const;
};

// Mean of the values left after dropping the 20 largest and then the 20 smallest (the first in
// buffer order among equals); 0 when nothing is left.
double trimmed_mean(const double* values, int count);

// Samples since the last frame from the previous and the new 7-bit counter. The counter wraps at
// 128: a step from above 64 to below 64 is a wrap, every other step is the plain difference, so
// a counter that goes back (a repeated frame) takes the count back instead of counting 127
// lost frames and shifting the rest of the chromatogram.
int counter_step(int previous, int current);
int counter_step(int previous, int current);

// Turns chromatogram frames into points: counts samples by the frame counter, fills lost frames
// by linear interpolation, scales to millivolts, reduces each P samples to one point (trimmed
// mean of 50, or the reading itself for type 2) and stamps the elapsed seconds.
class PointBuilder {
public:
    using PointSink = std::function<void(const CurvePoint&)>;

    explicit PointBuilder(const AcquisitionSettings& settings);

    // Processes one chromatogram frame; `sink` receives every point it completes.
    void feed(const AcqFrame& frame, const PointSink& sink);

    long long sample_count() const { return total_; }  // T
    std::int32_t seconds() const { return seconds_; }  // of the last frame
    int frames_per_point() const { return per_point_; }

private:
    AcquisitionSettings settings_;
    int per_point_;
    double scale_;  // 1000 × U / D
    int previous_counter_ = 0;
    long long total_ = 0;  // T
    long long used_ = 0;   // C
    int k_ = 0;
    std::int32_t seconds_ = 0;
    std::array<double, 2> current_{};
    std::array<double, 2> previous_{};
    std::array<std::array<double, 50>, 2> buffer_{};
};

// The device behind a run: the serial chromatograph, the demonstration, or a test's fake. Every
// operation but cancel() runs on the run's own thread, so none of them can hold up the tick.
class DeviceLink {
public:
    virtual ~DeviceLink() = default;
    // Opens the port of the settings; false when it cannot be opened.
    virtual bool open(const AcquisitionSettings& settings) = 0;
    virtual void close() = 0;
    // Any thread: a wait in progress (the answer, the next batch) returns at once, and so does
    // every later one. Lets the owner stop the run without waiting for the line's time-out.
    virtual void cancel() {}
    // Sends the device program and waits for the answer (two attempts); false when the device
    // did not answer or the wait was cancelled.
    virtual bool send_program(const devproto::DeviceProgram& program) = 0;
    // The total-gas mode of a type-1 device; no answer is awaited.
    virtual void send_summator_command() = 0;
    // The frames that arrived since the last call, appended to `out` (short or corrupt ones
    // are dropped): rc_ok while the run goes on, rc_end_marker after the frames that came
    // before the end-of-cycle frame, rc_timeout when the device fell silent (or the read was
    // cancelled).
    virtual ResultCodes read_frames(std::vector<AcqFrame>& out) = 0;
    // The demonstration ends by itself after its last sample.
    virtual bool exhausted() const { return false; }
};

// What the run does to its link; every hook runs on the acquisition thread.
struct AcquisitionHooks {
    // Under the data lock at the start of the run: the analysis start time and the indicators.
    std::function<void()> run_started;
    // Under the data lock, per chromatogram frame: the indicator fields.
    std::function<void(const AcqFrame&, std::int32_t seconds)> indicators;
    // Under the data lock: a total-gas frame of a type-1 device (status 4 or 5); may change
    // the presence of the analyzer.
    std::function<void(const AcqFrame&, std::int32_t& presence)> total_gas_frame;
    // The main instance reached "slave_start_sec" in continuous mode: message 3026 to the
    // slave whose handle is given.
    std::function<void(std::int64_t)> start_slave;
};

// The acquisition thread of one run: analysis (mode 0) or the total-gas mode of a type-1 device
// (mode 1). It opens the device and sends the program (or the total-gas command) itself, so the
// handshake never waits on the main thread; then it reads the frames in batches. The device's
// acceptance, each batch's points and the end of the run are posted to the main thread.
class TTavroThread {
public:
    using PointsSink = std::function<void(const std::vector<CurvePoint>&)>;

    TTavroThread(std::unique_ptr<DeviceLink> device, int thread_mode, AcquisitionSettings settings,
                 lib::lock_object& lock, lib::MessCaller& calls, AcquisitionHooks hooks,
                 PointsSink add_points, std::function<void()> on_started,
                 std::function<void()> on_end);
    ~TTavroThread();  // stops and joins
    TTavroThread(const TTavroThread&) = delete;
    TTavroThread& operator=(const TTavroThread&) = delete;

    void start();
    // Asks the run to end now: a handshake or a read in progress is cut short. The end handler
    // is still posted.
    void terminate();
    void join();
    bool finished() const { return finished_.load(); }

    // Read after the run ended (the end handler).
    ResultCodes status() const { return status_; }
    // The device could not be opened (rc_port_error) or did not answer the program
    // (rc_timeout): the run never started.
    bool start_failed() const { return start_failed_; }
    std::int32_t presence() const { return presence_; }
    // The type-2 rate measured at the end of the cycle, for the main thread to store.
    std::optional<float> measured_rate() const { return measured_rate_; }
    int thread_mode() const { return thread_mode_; }

    // Type 2: the rate from F frames over the elapsed seconds against the cycle duration L.
    static std::optional<float> measure_rate(double elapsed_s, long long frames,
                                             std::int32_t cycle_duration, float current_rate);

private:
    void run();
    bool handshake();
    void process(const AcqFrame& frame, std::vector<CurvePoint>& points);

    std::unique_ptr<DeviceLink> device_;
    int thread_mode_;
    AcquisitionSettings settings_;
    lib::lock_object& lock_;
    lib::MessCaller& calls_;
    AcquisitionHooks hooks_;
    PointsSink add_points_;
    std::function<void()> on_started_;
    std::function<void()> on_end_;

    PointBuilder builder_;
    long long type2_frames_ = 0;  // F
    ResultCodes status_ = rc_ok;
    bool start_failed_ = false;
    std::int32_t presence_ = 0;
    std::optional<float> measured_rate_;
    std::atomic<bool> terminate_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};
