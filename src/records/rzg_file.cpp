/*
 * Reads a saved chromatogram back. read_rzg_file checks the file with stat, reads it whole under a
 * size cap and hands the bytes to parse_rzg. parse_rzg checks the tag and the version byte, lets
 * read_chromatogram_section fill the view, then reads the "CALC" block of result triples. The
 * sampling rate is estimated from the points' whole seconds. The start time is the end time minus
 * the last point's seconds; the end time comes from the saver's folder and file name, or else from
 * the file's modification time.
 */
#include "records/rzg_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "records/byte_io.h"
#include "records/chromatogram_section.h"
#include "records/rzg_saver.h"

namespace {

// Points per second from the points' whole elapsed seconds: the points inside the whole
// seconds between the first and the last one, divided by those seconds.
double estimate_rate(const std::vector<CurvePoint>& points) {
    // Fewer than two points give no span to measure, so 1 point per second is returned.
    if (points.size() < 2) return 1.0;
    const int first = points.front().seconds;
    const int last = points.back().seconds;
    // Only the whole seconds strictly between the first and the last are counted, since those two
    // seconds may be only partly covered. With seconds 10,10,11,11,12,12,13,13,14, the six points
    // in 11..13 over 3 seconds give 2.0.
    if (last - first >= 3) {
        std::size_t inside = 0;
        for (const CurvePoint& p : points)
            if (p.seconds > first && p.seconds < last) ++inside;
        if (inside > 0) return static_cast<double>(inside) / (last - first - 1);
    }
    // For a span of one or two seconds, intervals are divided by elapsed seconds: 5 points over 2
    // seconds give 2.0. Equal first and last seconds give 1.0.
    if (last > first) return static_cast<double>(points.size() - 1) / (last - first);
    return 1.0;
}

// The saver names files ".../yyyy-mm-dd/hh-nn[-k].rzg" by the time the analysis ended.
bool time_from_path(const std::string& path, std::time_t& ended) {
    const std::size_t slash = path.find_last_of('/');
    // The ten characters of "yyyy-mm-dd" must fit before the last slash, or the path cannot hold
    // the day folder.
    if (slash == std::string::npos || slash < 10) return false;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    // Scanning stops after the minutes, so a "-k" suffix does not matter.
    if (std::sscanf(path.c_str() + slash - 10, "%4d-%2d-%2d/%2d-%2d", &y, &mo, &d, &h, &mi) != 5)
        return false;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    // With -1, mktime decides daylight saving for the local time.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return false;
    ended = t;
    return true;
}

}  // namespace

bool parse_rzg(const std::string& bytes, const std::string& path, std::time_t file_time,
               RzgContents& out, std::string& error) {
    const auto bad = [&](const char* why) {
        error = "файл " + path + " " + why;
        return false;
    };
    records::ByteReader in(bytes);
    if (in.raw(rzg_file_tag.size()) != rzg_file_tag)
        return bad("не является сохранённой хроматограммой");
    const int version = in.u8();
    // failed() catches a file that ends before the version byte.
    if (in.failed() || version != chromatogram_format_version)
        return bad("записан другой версией программы");
    if (!read_chromatogram_section(in, out.view, version)) return bad("повреждён или обрезан");
    if (in.raw(5) != std::string("CALC\0", 5)) return bad("обрезан: нет рассчитанных значений");
    const std::int32_t count = in.i32();
    // Each result is three f64 values, 24 bytes. A count larger than the remaining bytes can hold
    // is refused before the loop: 100 remaining bytes allow at most 4 results.
    if (in.failed() || count < 0 || static_cast<std::size_t>(count) > in.remaining() / 24)
        return bad("обрезан: нет рассчитанных значений");
    out.results.clear();
    for (std::int32_t i = 0; i < count; ++i) {
        andi::GasResult r;
        r.concentration = in.f64();
        r.area = in.f64();
        r.peak_value = in.f64();
        out.results.push_back(r);
    }
    // Checked after the results, so a file with no points is refused even when its block is whole.
    // The rate and the start time below both need a last point.
    if (out.view.points().empty()) return bad("не содержит точек хроматограммы");
    out.rate = estimate_rate(out.view.points());
    std::time_t ended = file_time;
    // When the name holds no time, ended keeps file_time.
    time_from_path(path, ended);
    const auto& pts = out.view.points();
    // The last point's seconds are taken as the length of the analysis.
    out.started = ended - static_cast<std::time_t>(pts.back().seconds);
    return true;
}

bool read_rzg_file(const std::string& path, RzgContents& out, std::string& error) {
    struct stat st {};
    // stat comes first so that directories, other non-regular files and oversized files are
    // refused before any read.
    if (::stat(path.c_str(), &st) != 0) {
        error = "не удалось открыть файл " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "файл " + path + " не является обычным файлом";
        return false;
    }
    if (static_cast<std::size_t>(st.st_size) > rzg_max_bytes) {
        error = "файл " + path + " слишком велик для сохранённой хроматограммы";
        return false;
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "не удалось открыть файл " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    // The final read fails at end of file, yet gcount still holds its partial chunk, so the
    // condition takes that chunk too.
    while (f.read(buf, sizeof buf) || f.gcount() > 0) {
        bytes.append(buf, static_cast<std::size_t>(f.gcount()));
        // Checked again while reading, because the file can grow after stat.
        if (bytes.size() > rzg_max_bytes) {
            error = "файл " + path + " слишком велик для сохранённой хроматограммы";
            return false;
        }
    }
    // The modification time is the fallback for the analysis's end.
    return parse_rzg(bytes, path, st.st_mtime, out, error);
}
