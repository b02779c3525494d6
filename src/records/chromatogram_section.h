#pragma once

#include <cstdint>
#include <string>

#include "chromatogram/my_graphics.h"
#include "records/byte_io.h"

// The chromatogram section shared by the history file and the saved chromatograms: message
// (cp1251, zero byte), background and text colours, the points, the gas marks.
inline constexpr std::uint8_t chromatogram_format_version = 4;
void write_chromatogram_section(std::string& out, const MyGraphics& view, int version);
// Fills the view's message, colours, points (capacity = their number) and marks. False when
// the bytes end early or hold impossible counts; the view then holds what was read before.
bool read_chromatogram_section(records::ByteReader& in, MyGraphics& view, int version);
