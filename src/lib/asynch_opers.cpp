#include "lib/asynch_opers.h"

#include <thread>
#include <utility>

namespace lib {

struct AsynchOpers::Worker {
    bool terminate = false;  // guarded by AsynchOpers::mutex_
    bool ended = false;      // likewise: the loop has returned, the thread only needs a join
    std::thread thread;
};

namespace {
// The runner whose operation the current thread is executing, if any.
thread_local const AsynchOpers* running_in = nullptr;
}  // namespace

AsynchOpers::AsynchOpers() = default;

AsynchOpers::~AsynchOpers() {
    // An operation that posts while the last worker drains starts a fresh worker; stop that
    // one too, so no thread outlives the object.
    for (;;) {
        stop();
        std::lock_guard<std::mutex> g(mutex_);
        if (!worker_) break;
    }
}

void AsynchOpers::post(Operation op) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        queue_.push_back(std::move(op));
        if (worker_ && worker_->ended) {  // stopped from one of its own operations
            worker_->thread.join();
            worker_.reset();
        }
        if (!worker_) {
            worker_ = std::make_unique<Worker>();
            Worker& w = *worker_;
            w.thread = std::thread([this, &w] { run(w); });
            return;  // a fresh worker looks at the queue before it waits
        }
    }
    wake_.notify_all();
}

void AsynchOpers::clear() {
    std::vector<Operation> dropped;
    {
        std::lock_guard<std::mutex> g(mutex_);
        dropped.swap(queue_);
    }
    // Captured values are released outside the lock: their destructors may post again.
}

void AsynchOpers::stop() {
    if (running_in == this) {
        // Called from an operation: the worker cannot wait for itself. It ends once the queue
        // is drained; the next post or stop joins it.
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (worker_) worker_->terminate = true;
        }
        wake_.notify_all();
        return;
    }
    std::lock_guard<std::mutex> serial(stop_mutex_);
    std::unique_ptr<Worker> w;
    {
        std::lock_guard<std::mutex> g(mutex_);
        w.swap(worker_);
        if (!w) return;
        w->terminate = true;
    }
    wake_.notify_all();
    w->thread.join();
}

void AsynchOpers::run(Worker& w) {
    running_in = this;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (w.terminate && queue_.empty()) {
                w.ended = true;
                return;
            }
        }
        run_batch();
        // Nothing is due until something is posted or the worker is asked to end: no timed
        // wake-ups, and a post starts its operation at once.
        std::unique_lock<std::mutex> g(mutex_);
        wake_.wait(g, [this, &w] { return w.terminate || !queue_.empty(); });
    }
}

void AsynchOpers::run_batch() {
    // The batch is taken and run under run_mutex_: a worker that is still draining after stop()
    // and the new worker of a later post() then never run operations at the same time, and
    // batches run in the order they were taken.
    std::lock_guard<std::mutex> running(run_mutex_);
    std::vector<Operation> local;
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (queue_.empty()) return;
        local.swap(queue_);
    }
    for (auto& op : local) {
        try {
            if (op) op();
        } catch (...) {
            // The operations handle their own failures; one that does not must not take the
            // worker, and with it every later send, down.
        }
    }
}

}  // namespace lib
