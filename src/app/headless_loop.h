#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>


namespace lib {
class MessCaller;
}

namespace app {

// The main loop of a station without a screen: a tick every 40 ms, the calls that worker
// threads hand to the main thread, and the messages of other instances. It ends when the stop
// descriptor (the signal pipe) becomes readable or `stop_requested` says so.
class HeadlessLoop {
public:
    static constexpr std::chrono::milliseconds tick_interval{40};

    struct Hooks {
        std::function<void()> tick;                                     // every 40 ms
        std::function<void()> instance_messages;  // the instance socket is readable
        std::function<bool()> stop_requested;
    };

    // `socket_fd` (the instance socket) and `stop_fd` may be -1.
    HeadlessLoop(lib::MessCaller& calls, int socket_fd, int stop_fd, Hooks hooks,
                 std::ostream& errors);

    // Runs until stopped. An exception from a tick or a queued call is reported on `errors` and
    // the loop goes on, as the window's timer goes on after one.
    void run();

private:
    void guarded(const std::function<void()>& step);

    lib::MessCaller& calls_;
    int socket_fd_;
    int stop_fd_;
    Hooks hooks_;
    std::ostream& errors_;
};

}  // namespace app
