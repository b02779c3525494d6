/*
 * Stamps each message with the current local time under the log's lock and passes the finished
 * line to the subclass's write_line.
 */
#include "lib/logs.h"

#include <cstdio>

#include "lib/datetime.h"

void LogBase::log_message(std::string_view text, std::int32_t level) {
    // The level is checked before locking, so dropped messages never wait on the lock.
    if (level >= threshold_.load()) return;
    lib::Locker hold(lock_);
    std::string line = lib::date_time_text(lib::now());
    line += ": ";
    line += text;
    write_line(line);
}

void SimpleFileLog::write_line(const std::string& line) {
    std::FILE* f = std::fopen(path_.c_str(), "ae");
    if (!f) return;
    std::fputs(line.c_str(), f);
    std::fputc('\n', f);
    std::fclose(f);
}
