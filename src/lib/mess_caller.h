#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace lib {

// Calls that worker threads hand to the main thread. Any thread may call(); the host (the Qt
// window or the headless loop) runs process_pending() on the main thread, either on every tick or
// when the wake function tells it that calls are waiting.
class MessCaller {
public:
    using Call = std::function<void()>;

    MessCaller() = default;
    // Pending calls are dropped without running.
    ~MessCaller();
    MessCaller(const MessCaller&) = delete;
    MessCaller& operator=(const MessCaller&) = delete;

    // Any thread; returns at once. Calls run in the order they took the queue's lock.
    void call(Call c);

    // The host's way of being woken (e.g. a queued invocation of process_pending on the main
    // thread). Called from the posting thread, outside the queue's lock, when the queue turns
    // non-empty; it must not block. Setting it while calls wait wakes the host at once.
    void set_wake(std::function<void()> wake);

    // Main thread: runs every call waiting now, in order; returns how many ran. A call may post
    // further calls (they run at the next drain). If a call throws, the calls after it go back to
    // the front of the queue (nothing is lost), the host is woken again and the exception
    // propagates.
    std::size_t process_pending();

    bool has_pending() const;

private:
    mutable std::mutex mutex_;
    std::vector<Call> pending_;
    std::shared_ptr<const std::function<void()>> wake_;
};

}  // namespace lib
