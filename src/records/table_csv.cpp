/*
 * Turns the results table into CSV text and parses the time bounds for it. table_csv writes the
 * trimmed grid headers, then each record that lies within both the index range and the time
 * bounds. Depth and date follow fixed rules; each value follows its column's value_index and
 * decimals. parse_table_time turns the bound texts into table times.
 */
#include "records/table_csv.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "records/reg_file.h"
#include "records/text_grid.h"

namespace {

std::string trim(const std::string& s) {
    // Only blanks are removed, so padded headers such as the date header lose their padding.
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// A text field: quoted when it holds the separator, a quote or a line end.
std::string field(const std::string& text) {
    if (text.find_first_of(";\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    // Quotes inside are doubled: a"b becomes "a""b".
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string number(double v, int decimals) {
    // Non-finite values become an empty field.
    if (!std::isfinite(v)) return {};
    char buf[64];
    // Negative decimals fall back to 6. The point is then replaced by the comma, so 2.5 with 2
    // decimals gives "2,50".
    std::snprintf(buf, sizeof buf, "%.*f", decimals < 0 ? 6 : decimals, v);
    std::string s = buf;
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

}  // namespace

std::optional<std::int64_t> parse_table_time(const std::string& text) {
    reg_file::TableTime t;
    int used = -1;
    // %n stores how many characters were consumed and is not counted in the return value. It stays
    // -1 when scanning stops before it.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d%n", &t.year, &t.month, &t.day, &t.hour,
                    &t.minute, &used) != 5 ||
        used < 0)
        return std::nullopt;
    std::size_t at = static_cast<std::size_t>(used);
    t.second = 0;
    // A 16-character "YYYY-MM-DD HH:MM" ends at used 16 and keeps seconds at 0. Anything left must
    // be ":SS"; any other trailing text fails the length check below.
    if (at < text.size()) {
        int more = -1;
        if (std::sscanf(text.c_str() + at, ":%2d%n", &t.second, &more) != 1 || more < 0)
            return std::nullopt;
        at += static_cast<std::size_t>(more);
    }
    if (at != text.size() || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0 ||
        t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59 ||
        t.year < 1970 || t.year > 2100)
        return std::nullopt;
    // One past the largest 32-bit value, so it compares after every stored time.
    if (t.year > 2037) return std::int64_t{INT32_MAX} + 1;
    return reg_file::encode_table_time(t);
}

std::string table_csv(const TextGrid& grid, const TableRange& range, int& rows) {
    std::string out = "\xEF\xBB\xBF";
    const auto& columns = grid.columns();
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c) out += ';';
        out += field(trim(columns[c].header));
    }
    out += "\r\n";
    rows = 0;
    const reg_file::File& table = grid.table;
    // Starts at index 0 or later and stops at the last record or at range.last, whichever comes
    // first.
    for (int i = std::max(range.first, 0); i < table.count() && i <= range.last; ++i) {
        const reg_file::Record r = table.record(i);
        // Records outside the time bounds are skipped and are not counted in rows.
        if ((range.from && r.time < *range.from) || (range.to && r.time > *range.to)) continue;
        ++rows;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c) out += ';';
            const GridColumn& col = columns[c];
            if (c == 0) {
                // A depth of 0 leaves the field empty, as the grid shows no depth for it.
                if (r.depth != 0) out += number(r.depth, 1);
            } else if (c == 1) {
                const reg_file::TableTime t = reg_file::decode_table_time(r.time);
                char buf[64];
                std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", t.day, t.month,
                              t.year, t.hour, t.minute, t.second);
                out += buf;
            } else if (col.value_index >= 0 && col.value_index < reg_file::value_count) {
                out += number(r.values[static_cast<std::size_t>(col.value_index)], col.decimals);
            }
        }
        out += "\r\n";
    }
    return out;
}
