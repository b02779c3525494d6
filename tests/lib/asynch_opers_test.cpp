/*
 * Tests for lib::AsynchOpers, a queue whose posted operations run on a worker thread. Each test
 * posts closures that write into a shared Trace, then calls stop() or lets the destructor run, and
 * compares the recorded order only afterwards. The checks therefore rely on stop() and destruction
 * waiting until the queue has drained. The cases cover clear(), restarting after stop, throwing
 * operations, an operation that stops its own runner, and posts racing in from several threads.
 */
#include "lib/asynch_opers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Records what ran, in order, from the worker thread.
struct Trace {
    // The mutex is needed because operations append on the worker while the test reads from the
    // main thread.
    std::mutex m;
    std::vector<int> ran;
    void add(int i) {
        std::lock_guard<std::mutex> g(m);
        ran.push_back(i);
    }
    std::vector<int> get() {
        std::lock_guard<std::mutex> g(m);
        return ran;
    }
};

TEST(AsynchOpers, StopReturnsOnlyAfterEveryQueuedOperationRan) {
    lib::AsynchOpers opers;
    Trace trace;
    const auto main_id = std::this_thread::get_id();
    // off_main starts true, and any operation that finds itself on the posting thread sets it to
    // false.
    std::atomic<bool> off_main{true};
    for (int i = 0; i < 5; ++i) {
        opers.post([&, i] {
            if (std::this_thread::get_id() == main_id) off_main = false;
            std::this_thread::sleep_for(5ms);
            trace.add(i);
        });
    }
    opers.stop();
    // All five operations take 5 ms each, and every one must have finished, in posting order, by
    // the time stop() returns.
    EXPECT_EQ(trace.get(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(off_main);
    opers.stop();  // a second stop has nothing to do
}

TEST(AsynchOpers, ClearDropsWaitingOperationsButNotTheRunningOne) {
    lib::AsynchOpers opers;
    Trace trace;
    // The two promises form a handshake. started tells the test that the first operation is
    // running, and release keeps it running until clear() has dropped operations 2 and 3.
    std::promise<void> started, release;
    auto released = release.get_future().share();
    opers.post([&] {
        started.set_value();
        released.wait();
        trace.add(1);
    });
    started.get_future().wait();
    opers.post([&] { trace.add(2); });
    opers.post([&] { trace.add(3); });
    opers.clear();
    release.set_value();
    opers.stop();
    EXPECT_EQ(trace.get(), (std::vector<int>{1}));
}

TEST(AsynchOpers, PostAfterStopStartsANewWorker) {
    lib::AsynchOpers opers;
    Trace trace;
    opers.post([&] { trace.add(1); });
    opers.stop();
    opers.post([&] { trace.add(2); });
    opers.stop();
    EXPECT_EQ(trace.get(), (std::vector<int>{1, 2}));
}

TEST(AsynchOpers, AThrowingOperationDoesNotStopTheWorker) {
    lib::AsynchOpers opers;
    Trace trace;
    opers.post([&] { trace.add(1); });
    opers.post([] { throw std::runtime_error("send failed"); });
    opers.post([&] { trace.add(3); });
    std::this_thread::sleep_for(250ms);  // let that batch finish, then post to the same worker
    opers.post([&] { trace.add(4); });
    opers.stop();
    EXPECT_EQ(trace.get(), (std::vector<int>{1, 3, 4}));
}

TEST(AsynchOpers, AnOperationMayStopItsOwnRunner) {
    lib::AsynchOpers opers;
    Trace trace;
    opers.post([&] {
        opers.stop();  // must neither deadlock nor wait for itself
        trace.add(1);
    });
    opers.post([&] { trace.add(2); });   // still drained
    std::this_thread::sleep_for(300ms);  // the worker ends by itself
    opers.post([&] { trace.add(3); });   // a fresh worker
    opers.stop();
    EXPECT_EQ(trace.get(), (std::vector<int>{1, 2, 3}));
}

TEST(AsynchOpers, OperationsFromManyThreadsRunOneAtATime) {
    Trace trace;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    {
        lib::AsynchOpers opers;
        std::vector<std::thread> posters;
        for (int t = 0; t < 3; ++t) {
            posters.emplace_back([&, t] {
                for (int i = 0; i < 50; ++i) {
                    opers.post([&, t, i] {
                        // inside counts the operations running at once, so a nonzero value on
                        // entry means two of them overlapped.
                        if (inside.fetch_add(1) != 0) overlapped = true;
                        trace.add(t * 1000 + i);
                        inside.fetch_sub(1);
                    });
                    // Stops racing with posts: a draining worker and a fresh one must not
                    // overlap.
                    if (i % 17 == 0) opers.stop();
                }
            });
        }
        for (auto& p : posters) p.join();
        // An operation may post again (the queue's lock is not held while it runs).
        opers.post([&] { opers.post([&] { trace.add(-1); }); });
    }  // the destructor drains
    EXPECT_FALSE(overlapped);
    const auto ran = trace.get();
    // Three threads times 50 posts give 150, and the nested operation makes 151.
    ASSERT_EQ(ran.size(), 151u);
    // The nested post is queued only after every thread has finished posting, so it runs last.
    EXPECT_EQ(ran.back(), -1);
    std::vector<int> last(3, -1);
    for (int v : ran) {
        if (v < 0) continue;
        // last starts at -1 for each thread, so index 0 passes. Each later value from the same
        // thread must be larger, which proves that per-thread order survives the stops.
        EXPECT_GT(v % 1000, last[v / 1000]) << "thread " << v / 1000 << " out of order";
        last[v / 1000] = v % 1000;
    }
}

}  // namespace
