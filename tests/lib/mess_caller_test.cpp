/*
 * Tests for lib::MessCaller, which queues the closures passed to call(). They run only when the
 * host thread calls process_pending(), which returns how many ran. An optional callback set with
 * set_wake tells the host that calls are waiting. The tests cover order per posting thread, no
 * lost calls under concurrent posting, calls posted from inside a call, exceptions, and
 * destruction with calls still queued.
 */
#include "lib/mess_caller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(MessCaller, RunsCallsOnTheDrainingThreadInPostingOrder) {
    lib::MessCaller caller;
    std::vector<int> ran;
    for (int i = 0; i < 3; ++i) caller.call([&ran, i] { ran.push_back(i); });
    EXPECT_TRUE(ran.empty());  // nothing runs before the host drains
    EXPECT_EQ(caller.process_pending(), 3u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(caller.process_pending(), 0u);  // a later wake finds nothing
}

TEST(MessCaller, KeepsEachThreadsOrderAndLosesNothing) {
    lib::MessCaller caller;
    std::atomic<int> wakes{0};
    caller.set_wake([&] { ++wakes; });
    constexpr int threads = 4, per_thread = 2000;
    std::vector<std::vector<int>> seen(threads);  // touched only on this (the main) thread
    const auto main_id = std::this_thread::get_id();
    bool all_on_main = true;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                caller.call([&, t, i] {
                    // all_on_main is written only by calls running on the draining thread, so it
                    // needs no atomic.
                    all_on_main = all_on_main && std::this_thread::get_id() == main_id;
                    seen[t].push_back(i);
                });
            }
        });
    }
    std::size_t total = 0;
    std::atomic<bool> done{false};
    // The joiner lets the main thread keep draining while the workers post. The final drain after
    // done catches calls queued after the loop's last pass.
    std::thread joiner([&] {
        for (auto& w : workers) w.join();
        done = true;
    });
    while (!done) total += caller.process_pending();
    joiner.join();
    total += caller.process_pending();

    // Four threads times 2000 calls give 8000.
    EXPECT_EQ(total, std::size_t{threads * per_thread});
    EXPECT_TRUE(all_on_main);
    EXPECT_GE(wakes.load(), 1);
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[t].size(), std::size_t{per_thread});
        // Each thread's values must appear in the order that thread posted them.
        for (int i = 0; i < per_thread; ++i) ASSERT_EQ(seen[t][i], i);
    }
}

TEST(MessCaller, WakesTheHostWhenCallsWait) {
    lib::MessCaller caller;
    caller.call([] {});
    int wakes = 0;
    caller.set_wake([&] { ++wakes; });  // calls already wait: wake at once
    EXPECT_EQ(wakes, 1);
    caller.process_pending();
    caller.call([] {});
    // After a drain empties the queue, a new call wakes the host again.
    EXPECT_EQ(wakes, 2);
}

TEST(MessCaller, ACallMayPostAnotherThatRunsAtTheNextDrain) {
    lib::MessCaller caller;
    std::vector<int> ran;
    caller.call([&] {
        ran.push_back(1);
        caller.call([&] { ran.push_back(2); });
    });
    // The inner call is queued during the first drain and runs only at the second, so each drain
    // runs one call.
    EXPECT_EQ(caller.process_pending(), 1u);
    EXPECT_EQ(caller.process_pending(), 1u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(MessCaller, AThrowingCallKeepsTheRestQueued) {
    lib::MessCaller caller;
    std::vector<int> ran;
    caller.call([&] { ran.push_back(1); });
    caller.call([] { throw std::runtime_error("boom"); });
    caller.call([&] { ran.push_back(3); });
    // The exception leaves process_pending after call 1. Call 3 stays queued and runs with call 4
    // at the next drain, so that drain counts 2.
    EXPECT_THROW(caller.process_pending(), std::runtime_error);
    caller.call([&] { ran.push_back(4); });
    EXPECT_EQ(caller.process_pending(), 2u);
    EXPECT_EQ(ran, (std::vector<int>{1, 3, 4}));
}

TEST(MessCaller, DestructionDropsPendingCallsAndReleasesTheirValues) {
    auto token = std::make_shared<int>(7);
    bool ran = false;
    {
        lib::MessCaller caller;
        caller.call([&ran, token] { ran = true; });
        // The queued closure holds a copy of token, hence a count of 2.
        EXPECT_EQ(token.use_count(), 2);
    }
    EXPECT_FALSE(ran);
    // Destruction released that copy without running the closure.
    EXPECT_EQ(token.use_count(), 1);
}

}  // namespace
