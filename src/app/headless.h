#pragma once

#include <iosfwd>
#include <string_view>

namespace app {

// Options of the headless program. None may hold "-d", "-s" or "-o": the role switches are
// found anywhere in the command line.
struct HeadlessOptions {
    // "--preset=demo": a new station (no settings file yet) starts in demonstration mode with
    // analyses one after another.
    bool preset_demo = false;
};
HeadlessOptions parse_headless_options(std::string_view command_line);

// The headless program: role, start, loop until SIGINT or SIGTERM, orderly exit. Returns the
// process's exit status. `window_asked` (no --headless given): say once that the program runs
// without its window, but only when it does run.
int run_headless(std::string_view command_line, std::ostream& errors, bool window_asked = false);

}  // namespace app
