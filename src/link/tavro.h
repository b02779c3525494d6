#pragma once
// The chromatograph link: the port of the device, the acquisition thread of the current run
// and the chromatogram it produces (the raw curve and the separated curve).

#include <array>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/clock.h"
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

// The chromatograph over its serial port (or a pty) for the device type of the run's settings.
// The per-frame debug lines of a type-2 device go to `log` (may be null).
std::unique_ptr<DeviceLink> make_serial_device(SimpleFileLog* log);

class Tavro : public SampleSource {
public:
    static constexpr const char* debug_log_name = "_hg.log";

    // `clock` dates the start of every run and the total-gas averages.
    Tavro(Configuration& config, lib::lock_object& lock, lib::MessCaller& calls,
          const lib::Clock& clock = lib::system_clock());
    ~Tavro() override;  // stops a run that is still going
    Tavro(const Tavro&) = delete;
    Tavro& operator=(const Tavro&) = delete;

    // "_hg.log" goes to this folder (trailing '/').
    void set_folder(const std::string& folder);

    // --- port: opened by the run's thread, closed when the run ends ---
    void set_port(const std::string& name, std::int32_t speed, std::int32_t parity,
                  std::int32_t stop_bits);
    const LinkPortSettings& port() const { return port_; }

    // --- device program and runs (main thread) ---
    devproto::DeviceProgram program{};
    // Asks for an analysis and returns at once: the run's thread opens the port, sends a copy
    // of `program` taken now and waits for the answer (the demonstration answers at once).
    // starting() holds until the device accepted the program or the start failed; a failed
    // start ends the run with link_status -97 (port) or -99 (no answer) and start_failed().
    // False only when a run is already going.
    bool start_analysis();
    // The total-gas mode of a type-1 device between analyses; returns at once as well.
    bool start_summator();
    // Orderly exit during a run or its start: cuts the handshake or the reading short and
    // waits for the thread; the run's end is not reported. Returns whether a run was stopped.
    bool stop();

    // Posted by the acquisition thread.
    void add_point(const CurvePoint& point);
    void add_points(const std::vector<CurvePoint>& points);
    void on_started();
    void on_thread_end();
    // The view's copy of the points: the raw curve as the main series, the separated curve over
    // the floor as the second one. Only the points the view does not hold yet are copied.
    void copy_to_view(std::vector<CurvePoint>& view) const;
    // The separated curve computed again from the raw one, with the separation settings of now.
    void separate_again();

    bool idle() const { return idle_; }
    // A run was asked and the device has not accepted it yet (nor has the start failed).
    bool starting() const { return !idle_ && !accepted_; }
    // The last run asked never started: the port could not be opened or the device did not
    // answer (link_status says which).
    bool start_failed() const { return start_failed_; }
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
    // The device of a run, made on the main thread when the run is asked. Default: the serial
    // device. In demonstration the device is the generator, whatever this says.
    std::function<std::unique_ptr<DeviceLink>()> device_factory;
    std::function<void(double)> set_start_time;  // under the lock at the start of every run
    std::function<bool()> continuous_mode;       // the controller's work mode is 2

    // --- events, raised on the main thread ---
    // The run reached "slave_start_sec" in continuous mode: the slave of this handle is due to
    // start its analysis (message 3026).
    boost::signals2::signal<void(std::int64_t)> slave_start_due;
    // A type-1 device's total-gas run found no built-in analyzer while it is in use.
    boost::signals2::signal<void()> analyzer_missing;
    // The demonstration's sleeps; tests turn them off to run a cycle in a moment.
    bool pace_demo = true;

private:
    bool start_thread(int thread_mode);
    std::unique_ptr<DeviceLink> make_device(const AcquisitionSettings& settings);
    void total_gas_frame(const AcqFrame& frame, std::int32_t& presence);
    void separate(std::size_t n);

    Configuration& config_;
    lib::lock_object& lock_;
    lib::MessCaller& calls_;
    const lib::Clock& clock_;
    TotalGasPart summ_{lock_, calls_, clock_};
    std::unique_ptr<SimpleFileLog> debug_log_;

    LinkPortSettings port_;
    std::unique_ptr<TTavroThread> thread_;
    unsigned generation_ = 0;  // calls posted by an earlier run are ignored

    std::vector<CurvePoint> raw_;
    std::vector<CurvePoint> separated_;
    bool summator_mode_ = false;
    ResultCodes link_status_ = rc_ok;
    bool idle_ = true;
    bool accepted_ = false;  // the device accepted the current run
    bool start_failed_ = false;
};
