#pragma once
// The chromatograph link: the port of the device, the acquisition thread of the current run
// and the chromatogram it produces (the raw curve and the separated curve).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/curve_point.h"
#include "lib/result_codes.h"
#include "link/tavro_thread.h"
#include "processing/sample_source.h"
#include "summ/total_gas_part.h"

class Configuration;
class SimpleFileLog;
namespace lib {
class lock_object;
class MessCaller;
}  // namespace lib

// Port settings of the chromatograph as the configuration holds them.
struct LinkPortSettings {
    std::string name = "COM1";
    std::int32_t speed = 38400;
    std::int32_t parity = 2;     // index into "n", "o", "e", "m", "s"
    std::int32_t stop_bits = 0;  // index into "1", "1.5", "2"
};

// The device behind the port: opening it, the start handshake and the frame reader. The
// program's serial implementation is made by make_serial_device(); tests give their own.
class DeviceLink {
public:
    virtual ~DeviceLink() = default;
    virtual bool open(const LinkPortSettings& port) = 0;
    virtual bool is_open() const = 0;
    virtual void close() = 0;
    // Any thread: a read in progress returns at once (the run is being stopped).
    virtual void cancel() {}
    // Sends the device program (up to two attempts, each waiting for the answer); false when
    // the device did not answer.
    virtual bool send_program(const std::array<std::int32_t, 9>& program) = 0;
    // The total-gas mode of a type-1 device; no answer is awaited.
    virtual void send_summator_command() = 0;
    // One frame, on the acquisition thread: rc_ok, rc_timeout, rc_bad_frame or rc_end_marker.
    virtual ResultCodes read_frame(AcqFrame& frame) = 0;
};

// The device over a serial port (or a pty) for the configuration's device type.
std::unique_ptr<DeviceLink> make_serial_device(const Configuration& config, SimpleFileLog* log);

class Tavro : public SampleSource {
public:
    static constexpr const char* debug_log_name = "_hg.log";

    Tavro(Configuration& config, lib::lock_object& lock, lib::MessCaller& calls);
    ~Tavro() override;  // stops a run that is still going
    Tavro(const Tavro&) = delete;
    Tavro& operator=(const Tavro&) = delete;

    // "_hg.log" goes to this folder (trailing '/').
    void set_folder(const std::string& folder);

    // --- port ---
    void set_port(const std::string& name, std::int32_t speed, std::int32_t parity,
                  std::int32_t stop_bits);
    bool open_port();
    void close_port();
    const LinkPortSettings& port() const { return port_; }

    // --- device program and runs (main thread) ---
    std::array<std::int32_t, 9> program{};
    // Opens the port if needed, sends the program and starts the acquisition; only the
    // acquisition in demonstration. False with link_status -97 or -99 on failure.
    bool start_analysis();
    // The total-gas mode of a type-1 device between analyses.
    bool start_summator();
    // Orderly exit during a run: ends the acquisition now and waits for its thread; the run's
    // end is not reported. Returns whether a run was stopped.
    bool stop();

    // Posted by the acquisition thread.
    void add_point(const CurvePoint& point);
    void on_thread_end();
    // The view's copy of the points: the raw curve as the main series, the separated curve over
    // the floor as the second one. Only the points the view does not hold yet are copied.
    void copy_to_view(std::vector<CurvePoint>& view) const;

    bool idle() const { return idle_; }
    bool summator_mode() const { return summator_mode_; }
    ResultCodes link_status() const { return link_status_; }
    std::array<double, 2> floor{};  // lower bound of the separated curve, per channel

    // --- the chromatogram ---
    int point_count() const override { return static_cast<int>(separated_.size()); }
    double raw_value(int index, int channel) const override { return raw_[index].values[channel]; }
    double separated_value(int index, int channel) const override {
        return separated_[index].values[channel];
    }
    const std::vector<CurvePoint>& raw_curve() const { return raw_; }
    const std::vector<CurvePoint>& separated_curve() const { return separated_; }

    // --- indicators, written by the acquisition under the data lock ---
    std::array<std::int32_t, 2> adc_value{};
    std::int32_t range_code = 0;
    std::int32_t elapsed_seconds = 0;
    float temperature = 0;

    // --- total-gas part: the built-in analyzer, the value the threshold start reads ---
    TotalGasPart& summ() { return summ_; }
    const TotalGasPart& summ() const { return summ_; }

    // --- wiring, set by the controller ---
    std::function<std::unique_ptr<DeviceLink>()> device_factory;  // default: the serial device
    std::function<void(double)> set_start_time;     // under the lock at the start of every run
    std::function<bool()> continuous_mode;          // the controller's work mode is 2
    std::function<void(std::int64_t)> start_slave;  // message 3026 to a slave (any thread)
    std::function<void()> analyzer_missing;         // a type-1 device without its analyzer
    // The demonstration's sleeps; tests turn them off to run a cycle in a moment.
    bool pace_demo = true;

private:
    bool start_thread(int thread_mode);
    void total_gas_frame(const AcqFrame& frame, std::int32_t& presence);
    void separate(std::size_t n);

    Configuration& config_;
    lib::lock_object& lock_;
    lib::MessCaller& calls_;
    TotalGasPart summ_{lock_, calls_};
    std::unique_ptr<SimpleFileLog> debug_log_;

    LinkPortSettings port_;
    std::unique_ptr<DeviceLink> device_;
    std::unique_ptr<TTavroThread> thread_;
    unsigned generation_ = 0;  // calls posted by an earlier run are ignored

    std::vector<CurvePoint> raw_;
    std::vector<CurvePoint> separated_;
    bool summator_mode_ = false;
    ResultCodes link_status_ = rc_ok;
    bool idle_ = true;
};
