#pragma once
// Serial ports on termios and the TCP serial bridge.
//
// SerialPort is the chromatograph's port: opened by name, set up from a mode text such as
// "19200,n,8,1", read with the line's time-outs (first byte up to the total constant, each
// further byte up to the interval), so a silent device reads as "nothing" and never hangs.
// CommPort is the total-gas analyzer's port: the same serial port, or, when its name is
// host:port, a TCP connection to a serial-to-network bridge that reconnects by itself.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <termios.h>

#include "platform/byte_port.h"

namespace commport {

// "COM3" -> "/dev/ttyS2"; an absolute path as it stands; any other name -> "/dev/<name>".
std::string device_path(const std::string& name);

// "19200,n,8,1" from the port settings; parity index 0..4 picks "n","o","e","m","s", stop-bit
// index 0..2 picks "1","1.5","2". Indices outside those ranges give "n" and "1".
std::string control_text(int speed, int parity_index, int stop_index);

struct LineMode {
    int speed = 0;         // baud, one of the standard speeds
    char parity = 'n';     // n, o, e, m, s
    int data_bits = 8;     // 5..8
    int stop_tenths = 10;  // 10, 15 or 20
};
// Parses a mode text "speed,parity,data,stop" (blanks allowed around fields, parity letter in
// either case). Nothing for an unknown speed, parity, data width or stop-bit text.
std::optional<LineMode> parse_mode_text(std::string_view text);
// Turns t into a raw 8-bit line (or 5..7 bits) with the mode's speed, parity and stop bits and
// parity checking on. False, t untouched, when the text is not understood.
bool make_line_termios(std::string_view mode_text, termios& t);

// Host and port of a bridge name "host:port": the text before the first ':' and the number
// after it, 22002 when that is not a whole number in 1..65535.
struct BridgeAddress {
    std::string host;
    int port = 22002;
};
BridgeAddress parse_bridge_name(const std::string& name);
constexpr int default_bridge_port = 22002;

// A wake-up pipe polled beside the port, so another thread can cut a wait short.
class CancelPipe {
public:
    CancelPipe();
    ~CancelPipe();
    CancelPipe(const CancelPipe&) = delete;
    CancelPipe& operator=(const CancelPipe&) = delete;
    void raise();
    void clear();
    bool raised() const { return raised_.load(); }
    int fd() const { return fds_[0]; }

private:
    int fds_[2] = {-1, -1};
    std::atomic<bool> raised_{false};
};

// Result of waiting for a descriptor: readable/writable, time-out, or failure (hang-up,
// error, cancel).
enum class WaitResult { ready, timeout, failed };
WaitResult wait_fd(int fd, short events, int timeout_ms, const CancelPipe& cancel);

class SerialPort : public BytePort {
public:
    // A port inside another (CommPort) shares its owner's cancel pipe.
    explicit SerialPort(CancelPipe* shared_cancel = nullptr) : shared_cancel_(shared_cancel) {}
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens an existing device for reading and writing, exclusively, and drops whatever the
    // driver still held from before. False (errno kept) when it cannot be opened.
    bool open(const std::string& name);
    bool is_open() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    int fd() const { return fd_; }

    // Raw 8-bit line with the speed, parity and stop bits of the mode text; parity checking on.
    // False when the text is not understood or the driver refuses it.
    bool apply_mode(std::string_view mode_text);
    void set_timeouts(int interval_ms, int total_ms);
    // Raises RTS; pseudo-terminals refuse it, which is harmless.
    bool raise_rts();

    std::ptrdiff_t read(std::uint8_t* buffer, std::size_t n) override;
    // One read of what the driver holds; polls only when it holds nothing yet.
    std::ptrdiff_t read_available(std::uint8_t* buffer, std::size_t n, int wait_ms) override;
    bool pause(int ms) override;
    bool write(const std::uint8_t* data, std::size_t n) override;
    void flush() override;
    void close() override;
    void cancel() override { canceller().raise(); }

private:
    CancelPipe& canceller() { return shared_cancel_ ? *shared_cancel_ : cancel_; }

    CancelPipe* shared_cancel_ = nullptr;
    int fd_ = -1;
    std::string path_;
    int interval_ms_ = 1000;
    int total_ms_ = 1000;
    int write_ms_ = 1000;
    CancelPipe cancel_;
};

// The chromatograph's port as the link opens it for every run: mode text from the settings,
// interval and total time-outs of 1000 ms, RTS raised. Mode and RTS failures are ignored,
// as a driver that refuses them leaves the line as it was. Null when the device cannot be
// opened. A port given `shared_cancel` is cancelled through it (its owner may cancel before the
// port exists, and the cancel stays raised).
std::unique_ptr<SerialPort> open_device_port(const std::string& name, int speed, int parity_index,
                                             int stop_index, CancelPipe* shared_cancel = nullptr);
constexpr int device_timeout_ms = 1000;

class CommPort : public BytePort {
public:
    static constexpr int connect_timeout_ms = 3000;  // TCP connect and each stream read
    static constexpr int reconnect_pause_ms = 1000;  // before every (re)connection

    CommPort() = default;
    ~CommPort() override;
    CommPort(const CommPort&) = delete;
    CommPort& operator=(const CommPort&) = delete;

    // A name with ':' is a bridge (connects now; true even when that fails, reads try again);
    // anything else a serial device. False when already open or the device cannot be opened.
    bool open(const std::string& name);
    // Serial only (a bridge needs none): speed, parity code 0..4 ("n","o","e","m","s"), 8 data
    // bits, 1 stop bit, interval and total time-out = timeout_ms. The queue size is the
    // kernel's; handshake turns on hardware flow control.
    bool setup(int speed, int parity_code, int timeout_ms, int queue_size, bool handshake);
    // False when it was not open.
    bool close_port();
    // Close, open the remembered name, set it up as before with the reopen time-out.
    bool reopen();
    // n bytes into buffer; count = what arrived. Serial: true unless the read failed (then
    // the port is reopened after a pause); fewer bytes set timed_out. Bridge: false when the
    // stream gave nothing in time (timed_out) or failed (reconnects at the next read).
    bool read(std::uint8_t* buffer, std::size_t n, std::size_t& count);
    // Reads one byte per character of text; false at the first mismatch, silence or failure.
    bool wait_for(std::string_view text);
    bool is_open() const;
    bool connected() const { return sock_ >= 0; }
    const std::string& name() const { return name_; }

    bool timed_out = false;
    int reopen_timeout_ms = 500;

    // BytePort
    std::ptrdiff_t read(std::uint8_t* buffer, std::size_t n) override;
    bool write(const std::uint8_t* data, std::size_t n) override;
    void flush() override;
    void close() override { close_port(); }
    void cancel() override;

private:
    bool open_name(const std::string& name);
    bool connect_bridge();
    void drop_stream();
    bool pause(int ms) override;

    std::unique_ptr<SerialPort> serial_;
    std::string name_;
    bool bridge_ = false;
    BridgeAddress address_;
    int sock_ = -1;
    int speed_ = 0;
    int parity_code_ = 0;
    CancelPipe cancel_;
};

}  // namespace commport
