#include "lib/mess_caller.h"

#include <utility>

namespace lib {

MessCaller::~MessCaller() {
    std::vector<Call> dropped;
    {
        std::lock_guard<std::mutex> g(mutex_);
        dropped.swap(pending_);
        wake_.reset();
    }
    // The dropped calls' captured values are released here, outside the lock.
}

void MessCaller::call(Call c) {
    std::shared_ptr<const std::function<void()>> wake;
    {
        std::lock_guard<std::mutex> g(mutex_);
        const bool was_empty = pending_.empty();
        pending_.push_back(std::move(c));
        // One wake per batch is enough: the drain takes everything that is waiting, and a call
        // posted after the drain took the list finds it empty and wakes again.
        if (was_empty) wake = wake_;
    }
    if (wake && *wake) (*wake)();
}

void MessCaller::set_wake(std::function<void()> wake) {
    std::shared_ptr<const std::function<void()>> now;
    {
        std::lock_guard<std::mutex> g(mutex_);
        wake_ = std::make_shared<const std::function<void()>>(std::move(wake));
        if (!pending_.empty()) now = wake_;
    }
    if (now && *now) (*now)();
}

std::size_t MessCaller::process_pending() {
    std::vector<Call> local;
    {
        std::lock_guard<std::mutex> g(mutex_);
        local.swap(pending_);
    }
    std::size_t i = 0;
    try {
        for (; i < local.size(); ++i) {
            if (local[i]) local[i]();
        }
    } catch (...) {
        // Chromatogram points travel through here: keep the unrun calls, in order, ahead of
        // anything posted meanwhile, and let the host run them at its next drain.
        std::shared_ptr<const std::function<void()>> wake;
        {
            std::lock_guard<std::mutex> g(mutex_);
            std::vector<Call> rest;
            rest.reserve(local.size() - i - 1 + pending_.size());
            for (std::size_t k = i + 1; k < local.size(); ++k) rest.push_back(std::move(local[k]));
            for (auto& c : pending_) rest.push_back(std::move(c));
            pending_.swap(rest);
            if (!pending_.empty()) wake = wake_;
        }
        if (wake && *wake) (*wake)();
        throw;
    }
    return local.size();
}

bool MessCaller::has_pending() const {
    std::lock_guard<std::mutex> g(mutex_);
    return !pending_.empty();
}

}  // namespace lib
