#pragma once
// Shared by the whole-program tests: starting the programs of the build in a station of their
// own (TAVRO_HOME, runtime and mailslot folders under one temporary root), waiting for what
// they write, and ending them.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/synthetic_chromatogram.h"

namespace e2e {

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What a shell command printed and its exit status (-1 when it did not end normally).
struct Outcome {
    int status = -1;
    std::string out, err;
};

inline Outcome run_command(const std::string& command) {
    static int serial = 0;
    Outcome r;
    const std::string out = (std::filesystem::temp_directory_path() /
                             ("tavro-e2e-run-" + std::to_string(::getpid()) + "-" +
                              std::to_string(++serial)))
                                .string();
    r.status = std::system((command + " > '" + out + ".o' 2> '" + out + ".e'").c_str());
    r.status = WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1;
    r.out = read_file(out + ".o");
    r.err = read_file(out + ".e");
    std::filesystem::remove(out + ".o");
    std::filesystem::remove(out + ".e");
    return r;
}

inline int occurrences(const std::string& text, const std::string& fragment) {
    int n = 0;
    for (auto at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1))
        ++n;
    return n;
}

// An event line of the station without its window, without its time stamp and analysis
// number: "2026-12-13T04:05:06+03:00 #1 cycle started" gives "cycle started". A line that
// does not begin with a time stamp is returned as it is.
inline std::string event_text(const std::string& line) {
    const auto blank = line.find(' ');
    if (blank != 25 || line[4] != '-' || line[10] != 'T') return line;
    std::string rest = line.substr(blank + 1);
    if (rest.size() > 1 && rest[0] == '#') {
        const auto next = rest.find(' ');
        if (next != std::string::npos) rest.erase(0, next + 1);
    }
    return rest;
}

// The analysis number of an event line, 0 when it has none.
inline int event_analysis(const std::string& line) {
    const auto hash = line.find(" #");
    return hash == 25 ? std::atoi(line.c_str() + hash + 2) : 0;
}

// The event lines of an output, each as event_text gives it.
inline std::vector<std::string> event_lines(const std::string& output) {
    std::vector<std::string> lines;
    std::string::size_type at = 0;
    while (at < output.size()) {
        auto end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        lines.push_back(event_text(output.substr(at, end - at)));
        at = end + 1;
    }
    return lines;
}

// Polls `done` until it holds or `limit` has passed.
template <class Done>
bool wait_for(Done done, std::chrono::milliseconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < give_up) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// The first line a program writes to `file` (devsim prints its pseudo-terminal's path first),
// once it is there; "" when none comes within `limit`.
inline std::string first_line(const std::string& file,
                              std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::string line;
    wait_for(
        [&] {
            const std::string text = read_file(file);
            if (text.find('\n') == std::string::npos) return false;
            line = text.substr(0, text.find('\n'));
            return true;
        },
        limit);
    return line;
}

// Six gases inside the default gas list's windows, as the simulator's own table, and the
// concentration a one-line calibration gives each true area in the tests.
struct TruePeak {
    const char* name;
    synth::Peak peak;
};
inline const TruePeak six_peaks[] = {
    {"метан", {12.0, 40.0, 0.45, 0}},  {"этан", {16.0, 25.0, 0.45, 0}},
    {"пропан", {22.5, 16.0, 0.55, 0}}, {"бутан", {30.0, 12.0, 0.65, 0}},
    {"пентан", {38.0, 8.0, 0.65, 0}},  {"гексан", {47.5, 6.0, 1.0, 0}},
};
inline constexpr double calibration_percent = 2.0;

// Starts `program` of the build with `args` for the station in `home`: its runtime folder is
// root/run and its mailslots root/mailslots; `env` adds variables. Standard output goes to
// `out`, standard error to `err`. Returns the pid.
inline pid_t spawn(const std::string& root, const std::string& home, const std::string& program,
                   std::vector<std::string> args, const std::string& out, const std::string& err,
                   const std::map<std::string, std::string>& env = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("TAVRO_HOME", home.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
        ::setenv("TAVRO_MAILSLOT_DIR", (root + "/mailslots").c_str(), 1);
        for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(o, 1);
        ::dup2(e, 2);
        const std::string path = std::string(TAVRO_BIN_DIR) + "/" + program;
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// Sends `signal` and waits for the end: the exit status, 128 + the signal that ended it, or -1
// when it is still running after `limit`.
inline int end_process(pid_t pid, int signal,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    ::kill(pid, signal);
    int status = 0;
    if (!wait_for([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit)) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A test with a temporary root of its own: the station folder root/station/ (TAVRO_HOME) and the
// runtime folder root/run; the station program's output in root/tavro.out. Every program it
// started and that still runs is killed at the end, and the root removed.
class StationTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tavro-e2e-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        home_ = root_ + "/station/";
        std::filesystem::create_directories(home_);
        std::filesystem::create_directories(root_ + "/run");
    }
    void TearDown() override {
        for (pid_t pid : running_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    pid_t start_tavro(std::vector<std::string> args,
                      const std::map<std::string, std::string>& env = {}) {
        station_ =
            spawn(root_, home_, "tavro", std::move(args), out_path(), root_ + "/tavro.err", env);
        running_.push_back(station_);
        return station_;
    }
    // `signal` to the station and its exit status (see end_process).
    int end_station(int signal) {
        const int status = end_process(station_, signal);
        if (status >= 0) std::erase(running_, station_);
        return status;
    }
    std::string out_path() const { return root_ + "/tavro.out"; }
    std::string output() const { return read_file(out_path()); }
    std::string errors() const { return read_file(root_ + "/tavro.err"); }

    std::string root_, home_;
    pid_t station_ = -1;
    std::vector<pid_t> running_;
};

}  // namespace e2e
