#pragma once

#include <mutex>

namespace lib {

// The lock that guards data shared between threads. Like a Windows critical section it is
// recursive: the thread that holds it may take it again (the controller's operations nest).
class lock_object {
public:
    lock_object() = default;
    lock_object(const lock_object&) = delete;
    lock_object& operator=(const lock_object&) = delete;

    void lock();
    void unlock();
    bool try_lock();

private:
    std::recursive_mutex mutex_;
};

// Holds a lock_object for its scope.
class Locker {
public:
    explicit Locker(lock_object& lock) : lock_(lock) { lock_.lock(); }
    ~Locker() { lock_.unlock(); }
    Locker(const Locker&) = delete;
    Locker& operator=(const Locker&) = delete;

private:
    lock_object& lock_;
};

}  // namespace lib
