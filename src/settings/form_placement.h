#pragma once
// A window's position, size and state as plain data: the window fills it from its restored
// (normal) geometry and applies it back, so the settings code needs no window system.

#include <string>

namespace lib {

class IniFile;

enum class WindowState : int { normal = 0, minimized = 1, maximized = 2 };

struct FormPlacement {
    // The restored rectangle, also while the window is maximised or minimised.
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    // 0 normal, 1 minimised, 2 maximised (other values from a file are kept as read).
    int state = 0;

    static FormPlacement from_rect(int left, int top, int right, int bottom, WindowState st) {
        return {left, top, right - left, bottom - top, static_cast<int>(st)};
    }
};

// Writes "top", "left", "width", "height", "state" under `section`. False when a write did
// not reach the file.
bool save_form_placement(const FormPlacement& placement, const std::string& section, IniFile& ini);
// Reads the same keys, each with the current member as default, in that order.
void restore_form_placement(FormPlacement& placement, const std::string& section, IniFile& ini);

}  // namespace lib
