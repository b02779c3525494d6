#pragma once
// The computers the local network announces over mDNS/DNS-SD, through the Avahi daemon: the
// registration computer is chosen from them. Everything that talks to the daemon (connecting
// over D-Bus, browsing, resolving) runs on a thread of its own, so a window that asks never
// waits; without a daemon the list simply stays empty.

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class AvahiBrowser {
public:
    enum class State { connecting, browsing, no_daemon };

    // The service types whose hosts are listed: workstations and the usual services of a
    // station computer (remote shell, file sharing, device information).
    static const std::vector<std::string>& service_types();

    // Starts the thread at once.
    AvahiBrowser();
    // Ends the browsing and joins the thread.
    ~AvahiBrowser();
    AvahiBrowser(const AvahiBrowser&) = delete;
    AvahiBrowser& operator=(const AvahiBrowser&) = delete;

    // Any thread: the host names resolved so far (e.g. "station-2.local"), sorted, without
    // repeats.
    std::vector<std::string> hosts() const;
    State state() const { return state_.load(); }

private:
    void run();
    void add_host(const std::string& host);

    std::atomic<State> state_{State::connecting};
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;  // guards hosts_ and poll_
    std::set<std::string> hosts_;
    void* poll_ = nullptr;  // the AvahiSimplePoll of the thread while it runs
    std::thread thread_;
};

}  // namespace platform
