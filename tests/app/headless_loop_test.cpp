/*
 * Tests HeadlessLoop, which calls its hooks and runs the calls posted to a lib::MessCaller on the
 * thread that calls run(), until a hook or a stop descriptor ends it. The tests show that calls
 * posted from another thread run in posting order on the loop thread. They show that the
 * instance_messages hook drains the socket and that a byte written to the stop pipe ends run().
 * They also show that an exception from a call or a tick goes to the error stream and the loop
 * goes on. The tests pass -1 for both descriptors when they use neither the socket nor the stop
 * pipe.
 */
#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/headless_loop.h"
#include "lib/mess_caller.h"
#include "platform/instance_socket.h"

namespace fs = std::filesystem;
using app::HeadlessLoop;

TEST(HeadlessLoop, TicksAndRunsWorkerCallsOnItsOwnThreadInOrder) {
    lib::MessCaller calls;
    std::ostringstream errors;
    // run() is called on this same thread below, so this id is what the calls must see.
    const auto loop_thread = std::this_thread::get_id();
    std::vector<int> order;
    bool all_on_loop_thread = true;
    int ticks = 0;

    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            calls.call([&, i] {
                order.push_back(i);
                // &= keeps the flag false once any single call ran on another thread.
                all_on_loop_thread &= std::this_thread::get_id() == loop_thread;
            });
    });

    HeadlessLoop::Hooks hooks;
    hooks.tick = [&] { ++ticks; };
    // Stop once every call arrived and a few ticks went by.
    hooks.stop_requested = [&] { return order.size() == 100 && ticks >= 3; };
    // run() blocks until stop_requested returns true; the temporary loop is destroyed at the end
    // of this statement, before the call on the last line.
    HeadlessLoop(calls, -1, -1, hooks, errors).run();
    // The stop condition needs all 100 calls, so the worker has posted them all by the time run()
    // returns.
    worker.join();

    ASSERT_EQ(order.size(), 100u);
    // Each index at its own place shows first-in, first-out delivery across threads.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_TRUE(all_on_loop_thread);
    EXPECT_TRUE(errors.str().empty());
    calls.call([] {});  // posting after the loop ended must not touch its closed wake pipe
}

TEST(HeadlessLoop, DeliversInstanceMessagesAndStopsOnTheStopDescriptor) {
    // mkdtemp fills in the XXXXXX in place, so it needs the writable buffer of pattern.
    std::string pattern = (fs::temp_directory_path() / "tavro-loop-XXXXXX").string();
    const std::string runtime = ::mkdtemp(pattern.data());
    // post_instance_message below reaches this socket through the same runtime folder and the same
    // 77.
    platform::InstanceSocket socket(runtime, 77);
    int stop_pipe[2];
    ASSERT_EQ(::pipe(stop_pipe), 0);

    lib::MessCaller calls;
    std::ostringstream errors;
    std::vector<platform::InstanceMessage> received;
    HeadlessLoop::Hooks hooks;
    // Drains every queued message each time it is called; receive() returns empty once none is
    // left.
    hooks.instance_messages = [&] {
        while (const auto m = socket.receive()) {
            received.push_back(*m);
            if (received.size() == 2) {  // as the signal handler would
                const char byte = 1;
                ASSERT_EQ(::write(stop_pipe[1], &byte, 1), 1);
            }
        }
    };
    // Posted before run(), so both wait in the socket until the loop first looks.
    platform::post_instance_message(runtime, 77, {platform::WM_SLAVE_HELLO, 1234, 0});
    platform::post_instance_message(runtime, 77, {platform::WM_SLAVE_START, 0, 0});
    HeadlessLoop(calls, socket.fd(), stop_pipe[0], hooks, errors).run();

    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], (platform::InstanceMessage{platform::WM_SLAVE_HELLO, 1234, 0}));
    EXPECT_EQ(received[1], (platform::InstanceMessage{platform::WM_SLAVE_START, 0, 0}));
    ::close(stop_pipe[0]);
    ::close(stop_pipe[1]);
    socket.close();
    fs::remove_all(runtime);
}

TEST(HeadlessLoop, AFailingTickOrCallIsReportedAndTheLoopGoesOn) {
    lib::MessCaller calls;
    std::ostringstream errors;
    int ticks = 0;
    bool later_call_ran = false;
    // Both calls are queued before the loop exists; the throw of the first must not drop the
    // second.
    calls.call([] { throw std::runtime_error("call failed"); });
    calls.call([&] { later_call_ran = true; });
    HeadlessLoop::Hooks hooks;
    hooks.tick = [&] {
        // Only the first tick throws; it still counts.
        if (++ticks == 1) throw std::runtime_error("tick failed");
    };
    hooks.stop_requested = [&] { return ticks >= 3; };
    HeadlessLoop(calls, -1, -1, hooks, errors).run();

    // Exactly 3 shows the loop stopped as soon as stop_requested turned true, with no further
    // tick.
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(later_call_ran);
    EXPECT_NE(errors.str().find("call failed"), std::string::npos);
    EXPECT_NE(errors.str().find("tick failed"), std::string::npos);
}
