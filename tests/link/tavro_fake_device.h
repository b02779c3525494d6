#pragma once
// A chromatograph for the link's and the controller's tests: opens or not, answers or not (or
// holds its answer until the test lets it go), then hands out a scripted list of frames and a
// final code.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "link/tavro.h"

struct FakeDeviceScript {
    std::atomic<bool> opens{true};
    std::atomic<bool> answers{true};
    std::vector<AcqFrame> frames;            // handed out in order; copied when a run is asked
    ResultCodes final_code = rc_end_marker;  // after the frames
    std::size_t batch = 100;                 // frames per read
    // While set, the run waits before its final code (a cycle that is still going).
    std::atomic<bool> hold_end{false};

    // What the devices saw, written on the runs' threads. Read them after the run's outcome
    // reached the main thread (the call queue orders them), or through the accessors.
    std::atomic<int> opened{0};
    std::atomic<int> closed{0};
    std::atomic<int> open_attempts{0};
    std::atomic<int> summator_commands{0};

    std::vector<std::array<std::int32_t, 9>> programs() const {
        std::lock_guard<std::mutex> g(mutex);
        return programs_;
    }
    void clear_programs() {
        std::lock_guard<std::mutex> g(mutex);
        programs_.clear();
    }

    // The handshake latch: while held, the device sits in its answer wait (until released or
    // cancelled). in_handshake() tells that a device has got there.
    void hold_answer() {
        std::lock_guard<std::mutex> g(mutex);
        answer_held_ = true;
    }
    void release_answer() {
        {
            std::lock_guard<std::mutex> g(mutex);
            answer_held_ = false;
        }
        changed.notify_all();
    }
    bool in_handshake() const {
        std::lock_guard<std::mutex> g(mutex);
        return waiting_ > 0;
    }
    bool wait_in_handshake() {
        std::unique_lock<std::mutex> g(mutex);
        return changed.wait_for(g, std::chrono::seconds(10), [&] { return waiting_ > 0; });
    }

    // The device's side.
    bool answer(const std::array<std::int32_t, 9>& program, const std::atomic<bool>& cancelled) {
        std::unique_lock<std::mutex> g(mutex);
        programs_.push_back(program);
        ++waiting_;
        changed.notify_all();
        changed.wait(g, [&] { return !answer_held_ || cancelled.load(); });
        --waiting_;
        return answers.load() && !cancelled.load();
    }
    void wake() { changed.notify_all(); }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::array<std::int32_t, 9>> programs_;
    bool answer_held_ = false;
    int waiting_ = 0;
};

class FakeDevice : public DeviceLink {
public:
    // Made on the main thread when the run is asked: the run reads its own copy of the script,
    // so the test may script the next run meanwhile.
    explicit FakeDevice(std::shared_ptr<FakeDeviceScript> script)
        : s_(std::move(script)),
          frames_(s_->frames),
          final_code_(s_->final_code),
          batch_(s_->batch) {}
    bool open(const AcquisitionSettings& settings) override {
        ++s_->open_attempts;
        settings_ = settings;
        if (!s_->opens.load()) return false;
        ++s_->opened;
        open_ = true;
        return true;
    }
    void close() override {
        if (open_) ++s_->closed;
        open_ = false;
    }
    bool send_program(const std::array<std::int32_t, 9>& program) override {
        return s_->answer(program, cancelled_);
    }
    void send_summator_command() override { ++s_->summator_commands; }
    void cancel() override {
        cancelled_.store(true);
        s_->wake();
    }
    ResultCodes read_frames(std::vector<AcqFrame>& out) override {
        if (next_ < frames_.size()) {
            const std::size_t n = std::min(batch_, frames_.size() - next_);
            out.insert(out.end(), frames_.begin() + static_cast<std::ptrdiff_t>(next_),
                       frames_.begin() + static_cast<std::ptrdiff_t>(next_ + n));
            next_ += n;
            return rc_ok;
        }
        while (s_->hold_end.load() && !cancelled_.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return cancelled_.load() ? rc_timeout : final_code_;
    }
    const AcquisitionSettings& settings() const { return settings_; }

private:
    std::shared_ptr<FakeDeviceScript> s_;
    bool open_ = false;
    std::size_t next_ = 0;
    std::atomic<bool> cancelled_{false};
    std::vector<AcqFrame> frames_;
    ResultCodes final_code_ = rc_end_marker;
    std::size_t batch_;
    AcquisitionSettings settings_;
};

// Frames with counters 1, 2, ... (mod 128) and the given reading on channel 1.
inline std::vector<AcqFrame> steady_frames(int count, double reading) {
    std::vector<AcqFrame> frames;
    for (int i = 1; i <= count; ++i) {
        AcqFrame f;
        f.counter = i & 0x7F;
        f.values = {reading, 0};
        frames.push_back(f);
    }
    return frames;
}
