/*
 * Turns SIGINT and SIGTERM into a flag plus one byte written to a self-pipe, so a loop can either
 * poll requested() or wait for fd() to become readable. The state lives in file-scope variables
 * shared by every StopSignals object. The destructor puts back the handlers the constructor saved
 * and closes the pipe.
 */
#include "platform/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <system_error>

namespace platform {

namespace {

volatile std::sig_atomic_t stop_flag = 0;
int pipe_read = -1;
int pipe_write = -1;
struct sigaction previous_int {};
struct sigaction previous_term {};

extern "C" void on_stop_signal(int) {
    // errno is saved and restored because the write below may change it under the code the signal
    // interrupted.
    const int saved = errno;
    stop_flag = 1;
    if (pipe_write >= 0) {
        const char byte = 1;
        // The pipe does not block, so when it is full the write fails instead of stalling the
        // handler; the flag is set either way.
        [[maybe_unused]] const auto ignored = ::write(pipe_write, &byte, 1);
    }
    errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    pipe_read = fds[0];
    pipe_write = fds[1];
    // Clearing the flag means a signal caught before this point is not counted as a stop request.
    stop_flag = 0;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes slow system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &previous_int);
    ::sigaction(SIGTERM, &action, &previous_term);
}

StopSignals::~StopSignals() {
    ::sigaction(SIGINT, &previous_int, nullptr);
    ::sigaction(SIGTERM, &previous_term, nullptr);
    ::close(pipe_read);
    ::close(pipe_write);
    pipe_read = pipe_write = -1;
}

bool StopSignals::requested() const {
    return stop_flag != 0;
}

int StopSignals::fd() const {
    return pipe_read;
}

}  // namespace platform
