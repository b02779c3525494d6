#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/lock.h"

// Levelled diagnostic logs. A message is logged when its level is below the threshold; the line
// is "<date time>: <text>". log_message may be called from any thread.
class LogBase {
public:
    LogBase() = default;
    virtual ~LogBase() = default;
    LogBase(const LogBase&) = delete;
    LogBase& operator=(const LogBase&) = delete;

    void log_message(std::string_view text, std::int32_t level);

    std::int32_t threshold() const { return threshold_.load(); }
    void set_threshold(std::int32_t t) { threshold_.store(t); }

protected:
    // Writes one finished line (without a line break); called under the log's lock.
    virtual void write_line(const std::string& line) = 0;

private:
    lib::lock_object lock_;
    std::atomic<std::int32_t> threshold_{0};
};

// Appends each line and a line break to a file, opening and closing it every time (so the file
// can be moved or removed while the program runs). A file that cannot be opened is skipped.
class SimpleFileLog : public LogBase {
public:
    explicit SimpleFileLog(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

protected:
    void write_line(const std::string& line) override;

private:
    std::string path_;
};
