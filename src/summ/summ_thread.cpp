#include "summ/summ_thread.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>

#include "lib/beep.h"
#include "lib/lock.h"
#include "settings/configuration.h"

SummReaderSettings SummReaderSettings::from(const Configuration& config) {
    SummReaderSettings s;
    s.device_type = config.device_type;
    s.use = config.summ_use;
    s.port_name = config.summ_port_name;
    s.coeff = config.summ_coeff;
    s.null_shift = config.summ_null;
    return s;
}

TSummThread::TSummThread(lib::lock_object& data_lock, std::function<void(double)> send_total_gas,
                         SummReaderSettings settings)
    : lock_(data_lock),
      send_total_gas_(std::move(send_total_gas)),
      settings_(std::move(settings)) {}

TSummThread::~TSummThread() {
    stop();
}

void TSummThread::start() {
    if (thread_.joinable()) return;
    terminate_.store(false);
    finished_.store(false);
    thread_ = std::thread([this] { run(); });
}

void TSummThread::stop() {
    if (!thread_.joinable()) return;
    terminate_.store(true);
    { std::lock_guard<std::mutex> hold(wake_mutex_); }
    wake_.notify_all();
    // The port's cancel is repeated until the thread has left: an opening that starts just
    // after one cancel clears it, the next one catches the wait that follows.
    while (!finished_.load()) {
        port_.cancel();
        std::unique_lock<std::mutex> hold(wake_mutex_);
        wake_.wait_for(hold, std::chrono::milliseconds(20), [this] { return finished_.load(); });
    }
    thread_.join();
}

void TSummThread::update_settings(const SummReaderSettings& settings) {
    {
        std::lock_guard<std::mutex> hold(settings_mutex_);
        settings_ = settings;
        ++settings_version_;
    }
    // Taking the waits' mutex orders this with a waiter that has just checked the version.
    { std::lock_guard<std::mutex> hold(wake_mutex_); }
    wake_.notify_all();
}

SummReaderSettings TSummThread::settings(std::uint64_t& version) const {
    std::lock_guard<std::mutex> hold(settings_mutex_);
    version = settings_version_;
    return settings_;
}

void TSummThread::wait_for_settings(std::uint64_t version) {
    std::unique_lock<std::mutex> hold(wake_mutex_);
    wake_.wait(hold, [this, version] {
        if (terminate_.load()) return true;
        std::lock_guard<std::mutex> settings_hold(settings_mutex_);
        return settings_version_ != version;
    });
}

float TSummThread::current_reading() const {
    lib::Locker hold(lock_);
    return current_reading_;
}

bool TSummThread::sleep_ms(int ms) {
    std::unique_lock<std::mutex> hold(wake_mutex_);
    return !wake_.wait_for(hold, std::chrono::milliseconds(ms),
                           [this] { return terminate_.load(); });
}

bool TSummThread::open_port(const SummReaderSettings& s, int timeout_ms) {
    port_.forget_partial();
    if (!port_.open(s.port_name)) return false;
    port_.setup(line_speed, 0, timeout_ms, -1, false);
    return true;
}

void TSummThread::run() {
    // The analyzer talks all the time: ask for a real-time priority, carry on without it.
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);

    bool connected = false;
    while (!terminate_.load()) {
        std::uint64_t version = 0;
        const SummReaderSettings s = settings(version);
        if (s.device_type == device_tiron) {
            // The chromatograph's own analyzer is read instead. A port still held from before
            // the type changed is let go: it may be the one the chromatograph now needs.
            if (port_.is_open()) port_.close_port();
            connected = false;
            wait_for_settings(version);
            continue;
        }
        if (s.use && !port_.is_open()) {
            connected = open_port(s, open_timeout_ms);
            lib::beep(900, 100);
        }
        if (!s.use && port_.is_open()) {
            port_.close_port();
            connected = false;
            lib::beep(3000, 100);
        }
        if (s.use) {
            if (reconnect.exchange(false)) {
                port_.close_port();
                if (!sleep_ms(100)) break;
                connected = open_port(s, reconnect_timeout_ms);
            }
            if (connected && !terminate_.load()) {
                const auto raw = port_.read_measurement();
                if (!raw) continue;
                const double reading = summ::reading_percent(*raw, s.coeff, s.null_shift);
                {
                    lib::Locker hold(lock_);
                    current_reading_ = static_cast<float>(reading);
                }
                readings_.fetch_add(1);
                if (send_total_gas_) send_total_gas_(reading);
                sleep_ms(40);
                continue;
            }
        }
        if (!s.use) {
            // Nothing to read until "use" is set again.
            wait_for_settings(version);
            continue;
        }
        sleep_ms(100);
    }
    port_.close_port();
    {
        std::lock_guard<std::mutex> hold(wake_mutex_);
        finished_.store(true);
    }
    wake_.notify_all();
}
