#pragma once
// The hand-over of settings from the main thread to a worker thread. The main thread publishes
// a complete, immutable value; a worker takes the current one when it starts a step and keeps
// using that copy to the end of the step, so it never sees a value half-changed and never
// reads the live configuration that the main thread edits.

#include <memory>
#include <mutex>
#include <utility>

namespace lib {

template <class T>
class Published {
public:
    explicit Published(T initial = T{})
        : value_(std::make_shared<const T>(std::move(initial))) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    // Main thread: replaces the value; workers see it from their next get().
    void publish(T value) {
        auto next = std::make_shared<const T>(std::move(value));
        std::lock_guard<std::mutex> hold(mutex_);
        value_.swap(next);
    }
    // Any thread: the current value, which stays valid however often it is replaced.
    std::shared_ptr<const T> get() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;  // guards value_ (the pointer, not the value, which is const)
    std::shared_ptr<const T> value_;
};

}  // namespace lib
