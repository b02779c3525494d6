/*
 * Tests that lib::lock_object can be taken again by the thread holding it. Other threads are shut
 * out until every hold is released, and Locker keeps a shared counter consistent.
 */
#include "lib/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(LockObject, IsRecursiveForItsOwnerAndExclusiveForOthers) {
    lib::lock_object lock;
    {
        lib::Locker outer(lock);
        lib::Locker inner(lock);  // a nested operation takes the same lock again
        bool other_got_it = true;
        // try_lock runs on a second thread because the owning thread would succeed recursively.
        std::thread([&] {
            other_got_it = lock.try_lock();
            if (other_got_it) lock.unlock();
        }).join();
        EXPECT_FALSE(other_got_it);
    }
    bool free_after = false;
    std::thread([&] {
        free_after = lock.try_lock();
        if (free_after) lock.unlock();
    }).join();
    EXPECT_TRUE(free_after);
}

TEST(LockObject, GuardsSharedData) {
    lib::lock_object lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                lib::Locker hold(lock);
                ++counter;
            }
        });
    }
    for (auto& t : threads) t.join();
    // Four threads make 10000 increments each, so any lost update would leave less than 40000.
    EXPECT_EQ(counter, 40000);
}

}  // namespace
