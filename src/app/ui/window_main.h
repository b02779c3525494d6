#pragma once
// The program with its window: role, application, the main window, the event loop.

#include <iosfwd>
#include <string_view>

class QCoreApplication;

namespace app {

// Whether a window can be opened here: the display Qt would use answers (X, Wayland), or a
// Qt platform that needs none is named. With only a Wayland compositor answering, Qt is told
// to use it.
bool display_available();

// Qt's own Russian texts (Debian's qt6-translations-l10n); false when they are not installed.
bool load_qt_translations(QCoreApplication& application);
// The application's font no smaller than 9 points.
void apply_readable_font();

// Runs the instance with its main window until the operator closes it. `command_line`: the
// arguments without the program name, as one text (the role switches are found in it).
int run_window(std::string_view command_line, int& argc, char** argv, std::ostream& errors);

}  // namespace app
