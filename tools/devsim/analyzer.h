#pragma once
// The separate total-gas analyzer: "MMV" measurement blocks at a steady pace on a second
// pseudo-terminal, or on a loopback TCP port as a serial-to-network bridge would serve them,
// with a scripted reading and the faults the command line asks for. Runs on its own thread
// beside the chromatograph.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "devsim_options.h"

namespace devsim {

class Analyzer {
public:
    explicit Analyzer(const AnalyzerOptions& options);
    ~Analyzer();  // stops the thread, closes the line
    Analyzer(const Analyzer&) = delete;
    Analyzer& operator=(const Analyzer&) = delete;

    // Makes the endpoint; false (with a message on stderr) when it cannot.
    bool open();
    // The pseudo-terminal's path, or "127.0.0.1:<port>".
    const std::string& address() const { return address_; }
    void start();

private:
    using Clock = std::chrono::steady_clock;
    void run();
    void serve_tcp_connections(double t);
    bool send(const std::uint8_t* data, std::size_t n);
    bool alive() const;

    AnalyzerOptions o_;
    std::string address_;
    int master_ = -1, held_slave_ = -1;  // pty
    int listener_ = -1, client_ = -1;    // tcp
    bool listening_ = false;
    std::size_t drops_done_ = 0;
    Clock::time_point started_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace devsim
