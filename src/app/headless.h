#pragma once

#include <iosfwd>
#include <string_view>

namespace app {

// The headless program: role, start, loop until SIGINT or SIGTERM, orderly exit. Returns the
// process's exit status. `window_asked` (no --headless given): say once that the program runs
// without its window, but only when it does run.
int run_headless(std::string_view command_line, std::ostream& errors, bool window_asked = false);

}  // namespace app
