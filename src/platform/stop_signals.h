#pragma once

namespace platform {

// SIGINT and SIGTERM ask the program for its orderly exit. The handler only sets a flag and
// writes one byte to a pipe, so a loop sleeping in poll() wakes at once.
class StopSignals {
public:
    // Installs the handlers (one instance per process at a time). Throws std::system_error
    // when the pipe cannot be made.
    StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    // Restores the previous handlers.
    ~StopSignals();

    bool requested() const;
    // Readable once a stop was requested; never drained, so it stays readable.
    int fd() const;
};

}  // namespace platform
