/*
 * Appends the daily text records. daily_header_line and daily_record_line build fixed-width cp1251
 * lines. TextFile::append_results writes the pending header and the record line to the day's file,
 * whose name comes from the same clock reading. header_pending is set by mark_header_pending and
 * cleared at each append.
 */
#include "records/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "lib/cp1251.h"
#include "lib/datetime.h"

namespace {

// Right-aligned in `width` characters (never cut).
void put_right(std::string& line, const std::string& cp1251_text, std::size_t width) {
    // Text longer than the width is kept whole and shifts the later columns. Each field ends with
    // one blank, so "Depth" in width 6 gives " Depth ".
    if (cp1251_text.size() < width) line.append(width - cp1251_text.size(), ' ');
    line += cp1251_text;
    line += ' ';
}

// Fixed decimals with a point whatever the user's locale: the process's numeric locale
// stays "C".
std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// The records that get science columns: those before the first "GS".
std::size_t science_count(const std::vector<CalculatedGaz>& results) {
    std::size_t n = 0;
    while (n < results.size() && results[n].short_name != "GS") ++n;
    return n;
}

}  // namespace

std::string daily_header_line(const std::vector<CalculatedGaz>& results, bool science) {
    std::string line;
    put_right(line, "Time", 8);
    put_right(line, "Depth", 6);
    for (const CalculatedGaz& r : results) put_right(line, lib::utf8_to_cp1251(r.short_name), 8);
    if (science)
        for (std::size_t i = 0; i < science_count(results); ++i)
            put_right(line, lib::utf8_to_cp1251(results[i].short_name + "_S"), 8);
    line += "\r\n";
    return line;
}

std::string daily_record_line(const std::vector<CalculatedGaz>& results, float depth, double when,
                              bool science) {
    std::string line;
    // Only the time text needs converting; the numbers are plain ASCII.
    put_right(line, lib::utf8_to_cp1251(lib::long_time_text(when)), 8);
    put_right(line, fixed(depth, 1), 6);
    for (const CalculatedGaz& r : results) put_right(line, fixed(r.concentration, 4), 8);
    if (science)
        for (std::size_t i = 0; i < science_count(results); ++i)
            put_right(line, fixed(results[i].area, 4), 8);
    line += "\r\n";
    return line;
}

TextFile::TextFile(const lib::Clock& clock) : clock_(clock) {}

std::string TextFile::file_path(double when) const {
    std::string path = folder_;
    if (!path.empty() && path.back() != '/') path += '/';
    // An empty folder gives the bare file name, relative to the working directory.
    return path + lib::short_date_text(when) + ".txt";
}

bool TextFile::append_results(const std::vector<CalculatedGaz>& results, float depth,
                              bool science) {
    // One reading dates both the line and the file, so a line always lands in the file of the day
    // it shows.
    const double when = clock_.now();
    std::string text;
    if (header_pending) text = daily_header_line(results, science);
    text += daily_record_line(results, depth, when, science);
    // Cleared before the open, so a failed open still drops the header, as declared.
    header_pending = false;

    std::error_code ec;
    // Errors are ignored here; a missing folder makes the open below fail.
    if (!folder_.empty()) std::filesystem::create_directories(folder_, ec);
    // O_APPEND puts each write at the end of the file, even with other writers.
    const int fd = ::open(file_path(when).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // One write of whole lines: other readers of the file never see half a line of ours.
    const char* p = text.data();
    std::size_t n = text.size();
    bool ok = true;
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        // A write interrupted before writing is retried; a zero return counts as failure.
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            ok = false;
            break;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    // A failed close also makes the append fail.
    ok = ::close(fd) == 0 && ok;
    return ok;
}
