/*
 * Finds mDNS hosts on a thread of its own, so hosts() and state() never wait on the daemon. The
 * constructor starts that thread, and run() creates an Avahi simple poll, a client and one service
 * browser per type in service_types(). Each new service gets a resolver, whose callback adds the
 * resolved host name to a set guarded by the mutex. state_ moves from connecting to browsing or
 * no_daemon. The destructor sets stop_, wakes the poll under the mutex so the loop ends, then
 * joins; run() publishes poll_ under that mutex and clears it before the poll is freed.
 */
#include "platform/avahi_browser.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>

#include <functional>
#include <memory>

namespace platform {

namespace {

// userdata is the `add` function owned by run(), which outlives every resolver because freeing the
// client also frees the resolvers. Each resolver is freed here on every event, so it reports once.
void on_resolved(AvahiServiceResolver* r, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                 const char*, const char*, const char*, const char* host_name, const AvahiAddress*,
                 std::uint16_t, AvahiStringList*, AvahiLookupResultFlags, void* userdata) {
    if (event == AVAHI_RESOLVER_FOUND && host_name != nullptr) {
        auto* add = static_cast<std::function<void(const std::string&)>*>(userdata);
        (*add)(host_name);
    }
    avahi_service_resolver_free(r);
}

}  // namespace

const std::vector<std::string>& AvahiBrowser::service_types() {
    static const std::vector<std::string> types{"_workstation._tcp", "_ssh._tcp",
                                                "_sftp-ssh._tcp",    "_smb._tcp",
                                                "_device-info._tcp", "_rfb._tcp"};
    return types;
}

// thread_ is the last member, so the atomics, mutex, set and poll_ are all initialised before
// run() starts on the new thread.
AvahiBrowser::AvahiBrowser() : thread_([this] { run(); }) {}

AvahiBrowser::~AvahiBrowser() {
    // Set before the wake-up, so the loop sees it as soon as the iteration returns.
    stop_ = true;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // While this lock is held, run() cannot clear poll_, and it frees the poll only after
        // clearing it. A non-null poll_ is therefore still alive here.
        if (poll_ != nullptr) avahi_simple_poll_wakeup(static_cast<AvahiSimplePoll*>(poll_));
    }
    thread_.join();
}

std::vector<std::string> AvahiBrowser::hosts() const {
    std::lock_guard<std::mutex> hold(mutex_);
    // The std::set keeps the names sorted and single; this copies them out under the lock.
    return {hosts_.begin(), hosts_.end()};
}

void AvahiBrowser::add_host(const std::string& host) {
    std::lock_guard<std::mutex> hold(mutex_);
    hosts_.insert(host);
}

void AvahiBrowser::run() {
    std::unique_ptr<AvahiSimplePoll, void (*)(AvahiSimplePoll*)> poll(avahi_simple_poll_new(),
                                                                      avahi_simple_poll_free);
    if (!poll) {
        state_ = State::no_daemon;
        return;
    }
    {
        std::lock_guard<std::mutex> hold(mutex_);
        poll_ = poll.get();
    }
    // Lives on this stack until the client is freed below, so no resolver callback outlives it.
    std::function<void(const std::string&)> add = [this](const std::string& h) { add_host(h); };
    int error = 0;
    // Without a daemon (or without D-Bus) this fails at once: the list stays empty.
    AvahiClient* client = avahi_client_new(avahi_simple_poll_get(poll.get()), AvahiClientFlags(0),
                                           nullptr, nullptr, &error);
    if (client == nullptr) {
        state_ = State::no_daemon;
    } else {
        std::vector<AvahiServiceBrowser*> browsers;
        // Captureless, so it converts to the plain function pointer Avahi expects; userdata (&add)
        // is handed on to each resolver.
        const auto on_browse = [](AvahiServiceBrowser* b, AvahiIfIndex interface,
                                  AvahiProtocol protocol, AvahiBrowserEvent event, const char* name,
                                  const char* type, const char* domain, AvahiLookupResultFlags,
                                  void* userdata) {
            if (event != AVAHI_BROWSER_NEW) return;
            // A resolver that cannot be made (the daemon went away) just lists nothing.
            avahi_service_resolver_new(avahi_service_browser_get_client(b), interface, protocol,
                                       name, type, domain, AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0),
                                       on_resolved, userdata);
        };
        for (const std::string& type : service_types()) {
            AvahiServiceBrowser* b =
                avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(),
                                          nullptr, AvahiLookupFlags(0), on_browse, &add);
            if (b != nullptr) browsers.push_back(b);
        }
        // no_daemon here means the client connected but not one browser could be created.
        state_ = browsers.empty() ? State::no_daemon : State::browsing;
        // A timeout of -1 blocks until an event or the destructor's wake-up; a negative return
        // ends browsing.
        while (!stop_ && !browsers.empty())
            if (avahi_simple_poll_iterate(poll.get(), -1) < 0) break;
        for (AvahiServiceBrowser* b : browsers) avahi_service_browser_free(b);
        // Frees the resolvers still open as well.
        avahi_client_free(client);
    }
    // The destructor wakes the poll only while it is there.
    std::lock_guard<std::mutex> hold(mutex_);
    poll_ = nullptr;
}

}  // namespace platform
