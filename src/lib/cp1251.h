#pragma once

#include <string>
#include <string_view>

namespace lib {

// Texts live in memory as UTF-8; files written for the Windows world are in cp1251.
// A character cp1251 cannot hold, and every byte of a malformed UTF-8 sequence, becomes '?'.
std::string utf8_to_cp1251(std::string_view utf8);
// Every cp1251 byte has a character (0x98, unassigned, maps to U+0098), so this never fails and
// converting back gives the same bytes.
std::string cp1251_to_utf8(std::string_view cp1251);

}  // namespace lib
