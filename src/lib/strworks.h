#pragma once
// Field splitting for the one-line item encodings of the settings files.

#include <string>
#include <string_view>
#include <vector>

namespace lib {

// Text without leading and trailing characters up to and including ' ' (blanks and control
// characters), as the settings files were always trimmed.
std::string trim(std::string_view text);

// Clears `out`, trims `text` and splits it. With the space separator: tokens separated by
// blanks; a token that begins with a double quote runs to the next double quote (or the end)
// and is stored without the quotes, so it may hold blanks or be empty. With any other
// separator every separator character becomes a line break and the list takes the lines
// (a break at the very end makes no empty last line; CR, LF and CR LF break lines too).
void split_fields(const std::string& text, std::vector<std::string>& out, char sep);

// Field `index` (from 0) of split_fields, or "" when out of range. The last split is kept in
// a per-thread cache entry and reused while the same text and separator are asked for.
std::string field_of(const std::string& text, int index, char sep);

}  // namespace lib
