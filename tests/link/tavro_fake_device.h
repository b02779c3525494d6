#pragma once
// A chromatograph for the link's and the controller's tests: answers or not, then hands out a
// scripted list of frames and a final code.

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "link/tavro.h"

struct FakeDeviceScript {
    bool opens = true;
    bool answers = true;
    std::vector<AcqFrame> frames;                       // handed out in order
    ResultCodes final_code = rc_end_marker;             // after the frames
    std::vector<std::array<std::int32_t, 9>> programs;  // every program received
    int summator_commands = 0;
    int opened = 0;
    // While set, the run waits before its final code (a cycle that is still going).
    std::atomic<bool> hold_end{false};
    int closed = 0;
};

class FakeDevice : public DeviceLink {
public:
    explicit FakeDevice(std::shared_ptr<FakeDeviceScript> script) : s_(std::move(script)) {}
    bool open(const LinkPortSettings&) override {
        if (!s_->opens) return false;
        ++s_->opened;
        open_ = true;
        next_ = 0;
        // The run reads its own copy: the test may script the next run meanwhile.
        frames_ = s_->frames;
        final_code_ = s_->final_code;
        return true;
    }
    bool is_open() const override { return open_; }
    void close() override {
        if (open_) ++s_->closed;
        open_ = false;
    }
    bool send_program(const std::array<std::int32_t, 9>& program) override {
        s_->programs.push_back(program);
        return s_->answers;
    }
    void send_summator_command() override { ++s_->summator_commands; }
    void cancel() override { cancelled_.store(true); }
    ResultCodes read_frame(AcqFrame& frame) override {
        if (next_ < frames_.size()) {
            frame = frames_[next_++];
            return rc_ok;
        }
        while (s_->hold_end.load() && !cancelled_.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return final_code_;
    }

private:
    std::shared_ptr<FakeDeviceScript> s_;
    bool open_ = false;
    std::size_t next_ = 0;
    std::atomic<bool> cancelled_{false};
    std::vector<AcqFrame> frames_;
    ResultCodes final_code_ = rc_end_marker;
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
