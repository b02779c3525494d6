#pragma once
// An office process of our own for the spreadsheet export: LibreOffice started headless with a
// private profile folder (so it never meets the user's office, its locks or its recovery
// dialogs), reached over a UNO remote bridge (URP on a named local pipe), and ended by its
// process id. Every object of the office is driven by name through the office's Invocation
// service: one `call` is one `invoke(name, args)` across the bridge.
//
// Threads: an Office belongs to the thread that starts it and makes the calls (the export's
// worker). Only `abort` and `pid` may be called from another thread. A watchdog thread of the
// office ends the process when one call takes longer than its limit (a hung office), which
// makes the blocked call fail at once: nothing waits on a dead or silent office for good.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <com/sun/star/script/XInvocation.hpp>
#include <com/sun/star/uno/Any.hxx>
#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/Sequence.hxx>

namespace calc {

namespace uno = com::sun::star::uno;

// A UTF-8 string as the office's string type.
rtl::OUString ou_string(const std::string& s);

struct OfficeOptions {
    // The office's program: a path, or a name looked up in PATH.
    std::string soffice = "soffice";
    // From the start of the process to an accepted connection (a first start with a new
    // profile takes a few seconds).
    std::chrono::milliseconds start_limit{60000};
    // Any one call (a block of rows, storing a long table).
    std::chrono::milliseconds call_limit{120000};
};

// The office program of this process: $TAVRO_SOFFICE when set, else "soffice".
std::string default_soffice();

// A failed office call, with a message for the operator.
class OfficeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Office;

// The arguments of a call as the office takes them.
uno::Sequence<uno::Any> sequence_of(std::initializer_list<uno::Any> values);

// One office object, called by name.
class Dispatch {
public:
    Dispatch() = default;
    bool empty() const { return !invocation_.is(); }
    // The method's result. Throws OfficeError when the call fails, the office dies or the
    // call's time runs out.
    uno::Any call(const char* name, std::initializer_list<uno::Any> args = {}) const;
    // The same, for a method that returns an object.
    Dispatch object(const char* name, std::initializer_list<uno::Any> args = {}) const;

private:
    friend class Office;
    Office* office_ = nullptr;
    uno::Reference<com::sun::star::script::XInvocation> invocation_;
};

class Office {
public:
    explicit Office(OfficeOptions options = {});
    ~Office();  // stop()
    Office(const Office&) = delete;
    Office& operator=(const Office&) = delete;

    // Starts the office and connects to it; "" when done, else what went wrong (the program
    // missing, the process ended, no connection in time). Stops a previous process first.
    std::string start();
    // Whether the process still runs and the bridge is up.
    bool running();
    // Ends the process and its children by the process id (and the private profile with them).
    // Objects obtained before are dead afterwards.
    void stop();
    // Any thread: ends the process at once; a call under way fails.
    void abort();
    // The office process (its process group), 0 when none.
    pid_t pid() const { return pid_.load(); }

    // The office's service manager and the object of `service` made by it.
    Dispatch service_manager() const;
    // An office object (a call's result) as a dispatch; an empty dispatch for a void result.
    Dispatch wrap(const uno::Any& object) const;

    // The limit of each call from now on (storing a long table takes longer than a block).
    void set_call_limit(std::chrono::milliseconds limit);
    std::chrono::milliseconds call_limit() const;

    // Why the last call failed when the process was ended under it: time ran out or abort().
    std::string end_reason() const;

private:
    friend class Dispatch;
    // Calls run under the watchdog: the process is ended when one lasts beyond the limit.
    void call_started();
    void call_ended();
    void watch();
    void kill_group(int signal);
    // Starts the office process; "" or why not.
    std::string spawn(std::vector<std::string>& args);
    // Whether the process has ended (and is reaped); never waits.
    bool reap(int* exit_status = nullptr);

    OfficeOptions options_;
    std::string profile_;  // the private profile folder, removed by stop()
    std::atomic<pid_t> pid_{0};
    uno::Reference<uno::XInterface> context_;  // the office's component context
    uno::Reference<uno::XInterface> smgr_;
    uno::Reference<uno::XInterface> invocation_factory_;

    // The watchdog. `mutex_` guards options_.call_limit, deadline_, armed_, timed_out_,
    // aborted_, quit_ and the clearing of pid_.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::chrono::steady_clock::time_point deadline_{};
    bool armed_ = false;
    bool timed_out_ = false;
    bool aborted_ = false;
    bool quit_ = false;
    std::thread watchdog_;
};

// The office's URL of a local file: "file://" and the absolute path, percent-encoded as UTF-8
// except for the unreserved characters and "/", so that blanks, "#", "%" and non-Latin letters
// name the file they say.
std::string file_url(const std::string& path);

}  // namespace calc
