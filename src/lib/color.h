#pragma once

#include <cstdint>

namespace lib {

// Colours are kept as 0x00BBGGRR values everywhere (settings files, view, plot board, tables)
// and converted only where something is painted.
using color_t = std::uint32_t;

constexpr int color_r(color_t c) {
    return static_cast<int>(c & 0xFFu);
}
constexpr int color_g(color_t c) {
    return static_cast<int>((c >> 8) & 0xFFu);
}
constexpr int color_b(color_t c) {
    return static_cast<int>((c >> 16) & 0xFFu);
}

// Components outside 0..255 are clamped, so computed shades never spill into a neighbour.
constexpr color_t make_color(int r, int g, int b) {
    auto clamp = [](int v) { return static_cast<color_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    return clamp(r) | (clamp(g) << 8) | (clamp(b) << 16);
}

}  // namespace lib
