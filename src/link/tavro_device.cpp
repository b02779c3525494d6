/*
 * Adapts the device session to the DeviceLink interface the acquisition thread uses. open makes
 * the serial port and a FrameReader over it, send_program runs the start handshake, and
 * read_frames turns each batch of decoded frames into AcqFrame records. The cancel pipe is handed
 * to the port when it is opened, so a cancel raised from another thread reaches both the open and
 * the handshake. Until open succeeds, the other calls send nothing, and read_frames answers
 * rc_timeout.
 */
#include <optional>
#include <string>
#include <vector>

#include "platform/comm_port.h"
#include "link/device_protocol.h"
#include "link/device_session.h"
#include "link/tavro.h"
#include "lib/logs.h"

namespace {

// The chromatograph on its serial port (a pty in tests), spoken to through the device session.
// Everything but cancel() runs on the run's thread.
class SerialDevice : public DeviceLink {
public:
    explicit SerialDevice(SimpleFileLog* log) : log_(log) {}

    bool open(const AcquisitionSettings& settings) override {
        // A cancel raised before the run reached open keeps the port from being opened at all.
        if (cancel_.raised()) return false;
        frame_settings_ = settings.frame;
        port_ = commport::open_device_port(settings.port.name, settings.port.speed,
                                           settings.port.parity, settings.port.stop_bits, &cancel_);
        if (!port_) return false;
        reader_.emplace(*port_, frame_settings_, commport::device_timeout_ms);
        return true;
    }
    void close() override {
        reader_.reset();
        if (port_) port_->close();
        port_.reset();
    }
    // The pipe is the device's own, shared with its port: a cancel before the port exists (or
    // while it is being opened) still cuts the handshake short.
    void cancel() override { cancel_.raise(); }
    bool send_program(const devproto::DeviceProgram& program) override {
        // Cancel is checked again after the handshake, so a cancel arriving while the answer was
        // read still fails the start.
        return port_ && !cancel_.raised() &&
               devsession::start_device(*port_, frame_settings_.device_type, program) == rc_ok &&
               !cancel_.raised();
    }
    void send_summator_command() override {
        if (port_) devsession::start_summator(*port_);
    }
    ResultCodes read_frames(std::vector<AcqFrame>& out) override {
        if (!reader_) return rc_timeout;
        decoded_.clear();
        lines_.clear();
        const bool long_frame = devproto::uses_long_frame(frame_settings_.device_type);
        // Debug lines are collected only for long frames, and are written only when a log was
        // given.
        const ResultCodes code = reader_->read_batch(decoded_, long_frame ? &lines_ : nullptr);
        if (log_ != nullptr)
            for (const std::string& line : lines_) log_->log_message(line, 0);
        for (const devproto::DecodedFrame& decoded : decoded_) {
            AcqFrame& frame = out.emplace_back();
            frame.status = decoded.status;
            frame.counter = decoded.counter;
            frame.values = decoded.values;
            frame.temperature = decoded.temperature;
            // adc and range are copied only from frames that are not total-gas frames.
            if (!decoded.summ_frame) {
                frame.adc = decoded.adc;
                frame.range = decoded.range_or_status;
            }
        }
        // The code is returned after the frames were appended, so frames read before a time-out or
        // end marker still reach the caller.
        return code;
    }

private:
    SimpleFileLog* log_;
    commport::CancelPipe cancel_;
    devproto::FrameSettings frame_settings_;
    std::unique_ptr<commport::SerialPort> port_;
    std::optional<devsession::FrameReader> reader_;
    std::vector<devproto::DecodedFrame> decoded_;
    std::vector<std::string> lines_;
};

}  // namespace

std::unique_ptr<DeviceLink> make_serial_device(SimpleFileLog* log) {
    return std::make_unique<SerialDevice>(log);
}
