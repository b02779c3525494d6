/*
 * Keeps the event journal's lines in memory as UTF-8 and mirrors them to a cp1251 file with CR LF
 * breaks. attach_journal sets the path and loads the file through split_lines. Each
 * add_journal_entry stamps the text with the clock's time, trims old lines, rewrites the whole
 * file and raises changed, so the file always matches the list after an addition.
 */
#include "records/journal.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "lib/atomic_file.h"
#include "lib/cp1251.h"
#include "lib/datetime.h"

namespace {

// Lines end with CR LF in the file; a lone CR or LF (a file edited elsewhere) also ends a line,
// and a last line without a break still counts.
std::vector<std::string> split_lines(const std::string& text) {
    // A CR LF pair yields one break, so "a\r\n\r\nb" gives "a", "", "b"; each line is converted
    // from cp1251 on its own.
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(lib::cp1251_to_utf8(std::string_view(text).substr(start, i - start)));
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) lines.push_back(lib::cp1251_to_utf8(text.substr(start)));
    return lines;
}

}  // namespace

// An empty text gives an empty string with no time prefix; otherwise the prefix pads hour-free
// fields such as minute and month to two digits.
std::string journal_entry_text(std::string_view text, double when) {
    if (text.empty()) return {};
    const lib::DateTimeParts p = lib::decode_date_time(when);
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "[%i:%02i:%02i %i.%02i.%i]     ", p.hour, p.minute,
                  p.second, p.day, p.month, p.year);
    return prefix + std::string(text);
}

Journal::Journal() : Journal(&lib::now) {}

Journal::Journal(Clock clock) : clock_(std::move(clock)) {}

// The lines are replaced only when the read did not fail badly; changed is raised even for a
// missing file, but nothing is written back here.
void Journal::attach_journal(const std::string& path) {
    path_ = path;
    lines_.clear();
    std::ifstream in(path, std::ios::binary);
    if (in) {
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        if (!in.bad()) lines_ = split_lines(text);
    }
    changed();
}

void Journal::add_journal_entry(std::string_view text) {
    // With 257 lines held, one is dropped and the new one makes 257 again, so the list holds at
    // most capacity + 1 lines after an addition.
    if (lines_.size() > capacity) {
        lines_.erase(lines_.begin(),
                     lines_.begin() + static_cast<std::ptrdiff_t>(lines_.size() - capacity));
    }
    lines_.push_back(journal_entry_text(text, clock_()));
    // Written at once, so the entries of a run survive a crash.
    flush_journal();
    changed();
}

// The file is not emptied here: add_journal_entry rewrites it with the single "cleared" line and
// raises changed.
void Journal::clear_journal() {
    lines_.clear();
    add_journal_entry(journal_text_cleared);
}

bool Journal::flush_journal() {
    // Without attach_journal there is no file to write.
    if (path_.empty()) return false;
    std::string bytes;
    for (const auto& line : lines_) {
        bytes += lib::utf8_to_cp1251(line);
        bytes += "\r\n";
    }
    return lib::write_file_atomically(path_, bytes);
}
