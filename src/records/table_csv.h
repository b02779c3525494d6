#pragma once
// The results table as a CSV file that spreadsheet programs open right with their default
// import in a Russian locale: fields separated by ';', the decimal comma, UTF-8 with a byte
// order mark (so the encoding is not guessed), lines ended by CR LF, dates as
// "dd.mm.yyyy hh:mm:ss" (read as date-times). The columns are the grid's: depth, date and
// time, then the values in the grid's order, each with the grid's decimals.

#include <climits>
#include <cstdint>
#include <optional>
#include <string>

class TextGrid;

struct TableRange {
    std::optional<std::int64_t> from;  // table times (reg_file), both ends included
    std::optional<std::int64_t> to;
    // Record indices (grid rows minus one), both included: the rows the operator selected.
    int first = 0;
    int last = INT_MAX;
};

// "YYYY-MM-DD HH:MM" (or with ":SS") as a table time; nothing when the text is not one. The
// table keeps 32-bit times, which end in January 2038: a later time compares after all of
// them.
std::optional<std::int64_t> parse_table_time(const std::string& text);

// The CSV text of the grid's records within `range`; `rows` receives their number.
std::string table_csv(const TextGrid& grid, const TableRange& range, int& rows);
