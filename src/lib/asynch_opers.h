#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace lib {

// Runs queued operations one at a time, in posting order, on one background thread, so slow
// work (network sends) never blocks the main thread. The worker starts with the first post,
// sleeps until an operation is posted (a post wakes it at once) and drains the queue before it
// ends.
class AsynchOpers {
public:
    using Operation = std::function<void()>;

    AsynchOpers();
    ~AsynchOpers();  // stop(), until no worker is left
    AsynchOpers(const AsynchOpers&) = delete;
    AsynchOpers& operator=(const AsynchOpers&) = delete;

    // Any thread; returns at once. Starts a worker when there is none (also after stop()).
    void post(Operation op);

    // Any thread: drops every queued operation that has not started; a running one completes.
    void clear();

    // Waits until the worker has run every queued operation and ended. Called from one of the
    // runner's own operations it only asks the worker to end after the drain and returns.
    // An operation that throws is abandoned and the worker carries on with the next.
    void stop();

private:
    struct Worker;
    void run(Worker& w);
    void run_batch();

    std::mutex mutex_;              // guards queue_, worker_ and every Worker::terminate
    std::condition_variable wake_;  // a post or a stop: the worker has something to do
    std::vector<Operation> queue_;
    std::unique_ptr<Worker> worker_;
    std::mutex run_mutex_;   // one batch at a time, even while a stopped worker is draining
    std::mutex stop_mutex_;  // concurrent stop() calls each wait for the drain
};

}  // namespace lib
