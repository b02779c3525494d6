/*
 * Writes each finished analysis as a ".rzg" file. rzg_file_bytes builds the bytes. RzgSaver::save
 * picks the day folder and the minute name from the clock, writes the bytes to a temporary file
 * and hard-links it to the first free name; when links are not supported it creates the file
 * exclusively instead. error_ is cleared at each save and set only on failures, so an empty path
 * with an empty last_error means the save's conditions skipped it. remove_stale_temporaries
 * deletes temporaries that an interrupted save left behind.
 */
#include "records/rzg_saver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "chromatogram/my_graphics.h"
#include "records/chromatogram_section.h"
#include "lib/datetime.h"
#include "lib/result_codes.h"
#include "processing/calculation.h"
#include "records/byte_io.h"

std::string rzg_file_bytes(const MyGraphics& view, const Calculation& calculation) {
    std::string out;
    records::ByteWriter w(out);
    // This order is what parse_rzg reads back: tag, version byte, section, then the "CALC" block.
    w.raw(rzg_file_tag);
    w.u8(chromatogram_format_version);
    write_chromatogram_section(out, view, chromatogram_format_version);
    std::ostringstream calc(std::ios::binary);
    calculation.write_results(calc);
    out += calc.str();
    return out;
}

RzgSaver::RzgSaver(const MyGraphics& view, const Calculation& calculation,
                   const lib::Clock& clock)
    : clock_(clock), view_(view), calculation_(calculation) {}

namespace {

bool write_all(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        // A write interrupted by a signal before writing anything is retried. A zero return counts
        // as failure, so the loop cannot spin.
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        // After a short write the loop goes on with the rest of the bytes.
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

std::string RzgSaver::save(std::int32_t code, bool enabled) {
    error_.clear();
    // Other codes end the analysis abnormally and write nothing; error_ stays empty.
    if (code != rc_ok && code != rc_end_marker) return {};
    if (!enabled) return {};
    if (calculation_.results().empty()) return {};

    const double when = clock_.now();
    // The path is folder_, then "Analiz/", then the day, ending in '/' so that names append
    // directly.
    const std::string folder =
        folder_ + rzg_folder_name + "/" + lib::format_date_time("%Y-%m-%d", when) + "/";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error_ = "Не удалось создать папку " + folder + ": " + ec.message();
        return {};
    }

    // The whole file is written under a temporary name first and then linked to the first
    // free name, so a reader never finds half a file and no earlier file is replaced. A file
    // system without hard links gets the file written straight under an exclusive new name.
    const std::string bytes = rzg_file_bytes(view_, calculation_);
    // The temporary sits in the target folder because link needs the same file system. Its
    // 11-character name is the one remove_stale_temporaries looks for.
    std::string temp = folder + ".rzg-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error_ = "Не удалось создать файл в папке " + folder + ": " + std::strerror(errno);
        return {};
    }
    bool ok = write_all(fd, bytes);
    // A failed close counts as a failed write. In that case the loop below is skipped and only the
    // temporary is removed.
    ok = ::close(fd) == 0 && ok;
    if (!ok) error_ = "Не удалось записать файл " + temp + ": " + std::strerror(errno);
    std::string written;
    bool use_link = true;
    const std::string stem = folder + lib::format_date_time("%H-%M", when);
    // n = 1 gives "hh-nn.rzg" and n = 2 gives "hh-nn-2.rzg", and so on; at most 9999 names are
    // tried.
    for (int n = 1; ok && n < 10000; ++n) {
        const std::string name = n == 1 ? stem + ".rzg" : stem + "-" + std::to_string(n) + ".rzg";
        if (use_link) {
            if (::link(temp.c_str(), name.c_str()) == 0) {
                written = name;
                break;
            }
            // The name is taken by an earlier save in the same minute, so the next n is tried.
            if (errno == EEXIST) continue;
            if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
                error_ = "Не удалось создать файл " + name + ": " + std::strerror(errno);
                break;
            }
            // Links are unsupported: this same name is tried with open, and later names skip link.
            use_link = false;
        }
        // O_EXCL refuses an existing name, so no earlier file is replaced.
        const int out = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (out < 0) {
            if (errno == EEXIST) continue;
            error_ = "Не удалось создать файл " + name + ": " + std::strerror(errno);
            break;
        }
        bool done = write_all(out, bytes);
        done = ::close(out) == 0 && done;
        if (!done) {
            error_ = "Не удалось записать файл " + name + ": " + std::strerror(errno);
            ::unlink(name.c_str());
            break;
        }
        written = name;
        break;
    }
    ::unlink(temp.c_str());
    return written;
}

int RzgSaver::remove_stale_temporaries() const {
    std::error_code ec;
    int removed = 0;
    const std::filesystem::path base = folder_ + rzg_folder_name;
    // Errors go into codes instead of being thrown, so a missing "Analiz" folder simply yields 0.
    for (const auto& day : std::filesystem::directory_iterator(base, ec)) {
        std::error_code day_ec;
        if (!day.is_directory(day_ec)) continue;
        for (const auto& f : std::filesystem::directory_iterator(day.path(), day_ec)) {
            const std::string name = f.path().filename().string();
            std::error_code file_ec;
            // The 11 characters are ".rzg-" plus the six that mkstemp fills in.
            if (name.size() == 11 && name.rfind(".rzg-", 0) == 0 && f.is_regular_file(file_ec) &&
                std::filesystem::remove(f.path(), file_ec))
                ++removed;
        }
    }
    return removed;
}
