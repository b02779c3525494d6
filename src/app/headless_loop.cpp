#include "app/headless_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <ostream>
#include <system_error>

#include "lib/mess_caller.h"

namespace app {

namespace {

// Worker threads wake the loop through this pipe. It is shared with the wake function, so a
// worker that still holds a copy of that function never writes into a closed descriptor.
class WakePipe {
public:
    WakePipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        read_ = fds[0];
        write_ = fds[1];
    }
    ~WakePipe() {
        ::close(read_);
        ::close(write_);
    }
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;
    void notify() const {
        const char byte = 1;
        [[maybe_unused]] const auto ignored = ::write(write_, &byte, 1);  // full pipe: awake anyway
    }
    void drain() const {
        char buffer[64];
        while (::read(read_, buffer, sizeof buffer) > 0) {
        }
    }
    int fd() const { return read_; }

private:
    int read_ = -1;
    int write_ = -1;
};

}  // namespace

HeadlessLoop::HeadlessLoop(lib::MessCaller& calls, int socket_fd, int stop_fd, Hooks hooks,
                           std::ostream& errors)
    : calls_(calls),
      socket_fd_(socket_fd),
      stop_fd_(stop_fd),
      hooks_(std::move(hooks)),
      errors_(errors) {}

void HeadlessLoop::guarded(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        errors_ << "tavro: " << e.what() << '\n';
    } catch (...) {
        errors_ << "tavro: unknown exception\n";
    }
}

void HeadlessLoop::run() {
    using clock = std::chrono::steady_clock;
    const auto wake = std::make_shared<WakePipe>();
    calls_.set_wake([wake] { wake->notify(); });
    const auto stopping = [&] { return hooks_.stop_requested && hooks_.stop_requested(); };

    auto next_tick = clock::now() + tick_interval;
    while (!stopping()) {
        pollfd fds[3] = {{wake->fd(), POLLIN, 0},
                         {socket_fd_, POLLIN, 0},
                         {stop_fd_, POLLIN, 0}};
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_tick - clock::now());
        const int rc = ::poll(fds, 3, static_cast<int>(std::max<std::int64_t>(0, wait.count())));
        if (rc < 0 && errno != EINTR) {
            errors_ << "tavro: poll: " << std::strerror(errno) << '\n';
            break;
        }
        if (stopping() || (rc > 0 && (fds[2].revents & POLLIN) != 0)) break;

        if (rc > 0 && fds[1].revents != 0 && hooks_.instance_messages)
            guarded(hooks_.instance_messages);
        if (rc > 0 && fds[0].revents != 0) {
            wake->drain();
            guarded([&] { calls_.process_pending(); });
        }
        if (clock::now() >= next_tick) {
            guarded([&] { calls_.process_pending(); });
            if (hooks_.tick) guarded(hooks_.tick);
            next_tick += tick_interval;
            // After a long stall (a slow save, a stopped process) tick on from now instead of
            // firing the missed ticks in a burst.
            if (next_tick < clock::now()) next_tick = clock::now() + tick_interval;
        }
    }
    calls_.set_wake({});
}

}  // namespace app
