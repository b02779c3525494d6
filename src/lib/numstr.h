#pragma once
// Number <-> text conversions used by every settings file and every table the program writes.
//
// The decimal separator comes from the user's locale (a Russian desktop writes "0,05"), but
// the process's global locale is never touched: numbers are formatted and parsed in the "C"
// rules and the separator is swapped in or out. Reading accepts both "," and "." on any
// machine, so files carried between computers keep their values.

#include <string>
#include <string_view>

namespace lib {

// The decimal separator of the user's locale (LC_NUMERIC from the environment), or the one a
// test has set. Thread-safe.
char decimal_separator();
// The separator of a named locale ("" = the user's LC_NUMERIC from the environment); '.' when
// the locale is not installed.
char locale_decimal_separator(const char* locale_name);
// Overrides the separator (tests, and a host that wants a fixed one); '\0' returns to the
// locale's separator.
void set_decimal_separator(char sep);

// Value to text with the decimal separator. decimals < 0: automatic (the number of decimals
// follows the magnitude, trailing zeros dropped); decimals >= 0: exactly that many. The text is
// padded on the left with blanks to min_width (a negative width counts as 1).
std::string real_to_text(double v, int decimals = -1, int min_width = 0);

// Text to value: the first comma counts as a decimal point, then the C rule (leading blanks,
// leading number, the rest ignored). 0 when there is no number, and also for infinities,
// NaNs and overflowing texts, which no setting may hold.
double text_to_real(std::string_view text);

// The general text of a value: 15 significant digits, shortest form (as %.15g), separator.
std::string default_real_text(double v);

// Shortest texts that read back to exactly the same value, with the separator: what the
// settings bindings write, so a save-load round never drifts.
std::string round_trip_text(double v);
std::string round_trip_text(float v);

// Decimal integer text (optional blanks around, optional sign) that fits in 32 bits.
// Returns false and leaves `out` alone for anything else.
bool text_to_int(std::string_view text, int& out);

}  // namespace lib
