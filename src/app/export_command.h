#pragma once
// "tavro export ...": files for other programs made from a station's records, from the command
// line, beside a running station and without taking an instance role.

#include <iosfwd>

namespace app {

// `args` are the words after "export". Returns the exit status: 0 done, 1 the input or the
// output failed (said on `err`), 2 the command was not understood (usage on `err`).
int run_export(int argc, const char* const* args, std::ostream& out, std::ostream& err);

}  // namespace app
