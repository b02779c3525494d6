#pragma once
// The reader of the separate total-gas analyzer (device types 0 and 2): one thread for the
// program's life, following "use" (port opened while it is set), reading measurement blocks
// and keeping the latest reading in percent under the controller's data lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "summ/comm_protocols.h"

class Configuration;
namespace lib {
class lock_object;
}

// What the reader takes from the configuration. The thread never reads the configuration
// itself: the main thread hands it a copy at start and after every accepted settings dialog.
struct SummReaderSettings {
    std::int32_t device_type = 0;
    bool use = false;                // "use"
    std::string port_name = "COM2";  // "имя_сумм": a serial port, or host:port of a bridge
    double coeff = 0.1;              // "coeff"
    double null_shift = 0;           // "null"

    static SummReaderSettings from(const Configuration& config);
};

class TSummThread {
public:
    static constexpr int line_speed = 9600;  // 8 data bits, no parity, 1 stop bit
    static constexpr int open_timeout_ms = 250;
    static constexpr int reconnect_timeout_ms = 100;

    // Each reading goes to `send_total_gas` (the result sender), on the reader thread, outside
    // the data lock; empty: nobody is told.
    TSummThread(lib::lock_object& data_lock, std::function<void(double)> send_total_gas,
                SummReaderSettings settings = {});
    // Stops the thread (if running) and waits for it; the port is closed.
    ~TSummThread();
    TSummThread(const TSummThread&) = delete;
    TSummThread& operator=(const TSummThread&) = delete;

    // Main thread, once.
    void start();
    // Main thread: asks the thread to end, cuts short whatever it waits for (a quiet line, a
    // bridge that does not answer, a pause) and joins it. Returns within a beep's length.
    void stop();
    bool running() const { return thread_.joinable(); }

    // Main thread, after the settings dialog was accepted: the new values; set `reconnect`
    // too so the port is reopened with them. Wakes a reader that has nothing to read.
    void update_settings(const SummReaderSettings& settings);
    // Close and reopen the port at the next turn (the settings dialog was accepted).
    std::atomic<bool> reconnect{false};

    // Under the data lock: the latest reading in percent, 0 until one arrived.
    float current_reading() const;
    // Readings taken so far (tests, diagnostics).
    std::uint64_t readings() const { return readings_.load(); }

private:
    void run();
    bool open_port(const SummReaderSettings& s, int timeout_ms);
    // False when the thread is asked to end meanwhile.
    bool sleep_ms(int ms);
    // Nothing to read (another analyzer is used, or none): waits, without waking, until the
    // settings change from those of `version` or the thread is asked to end.
    void wait_for_settings(std::uint64_t version);
    SummReaderSettings settings(std::uint64_t& version) const;

    lib::lock_object& lock_;
    const std::function<void(double)> send_total_gas_;
    mutable std::mutex settings_mutex_;  // guards settings_ and settings_version_
    SummReaderSettings settings_;
    std::uint64_t settings_version_ = 0;
    CommProtocols port_;
    float current_reading_ = 0;  // guarded by lock_
    std::atomic<std::uint64_t> readings_{0};

    std::atomic<bool> terminate_{false};
    std::atomic<bool> finished_{false};
    std::mutex wake_mutex_;         // the waits' mutex; what they wait for is atomic or has its own
    std::condition_variable wake_;  // the stop, new settings, the end of the thread
    std::thread thread_;
};
