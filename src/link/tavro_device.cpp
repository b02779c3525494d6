#include <string>

#include "link/comm_port.h"
#include "link/device_protocol.h"
#include "link/device_session.h"
#include "link/tavro.h"
#include "records/logs.h"
#include "settings/configuration.h"

namespace {

// The chromatograph on its serial port (a pty in tests), spoken to through the device session.
class SerialDevice : public DeviceLink {
public:
    SerialDevice(const Configuration& config, SimpleFileLog* log) : log_(log) {
        // The frame reader's settings are taken once, on the main thread, for the whole run.
        settings_.device_type = config.device_type;
        settings_.adc_bits = config.adc_bits;
        settings_.adc_range_ratio = config.adc_range_ratio;
        settings_.summ_use = config.summ_use;
    }

    bool open(const LinkPortSettings& port) override {
        port_ = commport::open_device_port(port.name, port.speed, port.parity, port.stop_bits);
        return port_ != nullptr;
    }
    bool is_open() const override { return port_ && port_->is_open(); }
    void close() override {
        if (port_) port_->close();
        port_.reset();
    }
    void cancel() override {
        if (port_) port_->cancel();
    }
    bool send_program(const std::array<std::int32_t, 9>& program) override {
        return port_ && devsession::start_device(*port_, settings_.device_type, program) == rc_ok;
    }
    void send_summator_command() override {
        if (port_) devsession::start_summator(*port_);
    }
    ResultCodes read_frame(AcqFrame& frame) override {
        if (!port_) return rc_timeout;
        devproto::DecodedFrame decoded;
        std::string line;
        const bool long_frame = devproto::uses_long_frame(settings_.device_type);
        const ResultCodes code =
            devsession::read_frame(*port_, settings_, decoded, long_frame ? &line : nullptr);
        if (code == rc_ok && long_frame && log_ != nullptr && !line.empty())
            log_->log_message(line, 0);
        if (code != rc_ok) return code;
        frame.status = decoded.status;
        frame.counter = decoded.counter;
        frame.values = decoded.values;
        frame.temperature = decoded.temperature;
        if (!decoded.summ_frame) {
            frame.adc = decoded.adc;
            frame.range = decoded.range_or_status;
        }
        return rc_ok;
    }

private:
    SimpleFileLog* log_;
    devproto::FrameSettings settings_;
    std::unique_ptr<commport::SerialPort> port_;
};

}  // namespace

std::unique_ptr<DeviceLink> make_serial_device(const Configuration& config, SimpleFileLog* log) {
    return std::make_unique<SerialDevice>(config, log);
}
