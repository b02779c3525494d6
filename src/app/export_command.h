#pragma once
// "tavro export ...": files for other programs made from a station's records, from the command
// line, beside a running station and without taking an instance role.

#include <iosfwd>
#include <string>
#include <vector>

namespace app {

// `args` are the words after "export". Returns the exit status: 0 done, 1 the input or the
// output failed (said on `err`), 2 the command was not understood (usage on `err`).
int run_export(int argc, const char* const* args, std::ostream& out, std::ostream& err);

// A saved chromatogram (".rzg") as an ANDI/AIA file (and "<name>_2.cdf" for a second ADC
// channel), the gases' channels taken from the station in `station_folder`. Returns "" when
// done (each file written is described in `written`), else a Russian message.
std::string chromatogram_to_andi(const std::string& input, const std::string& output,
                                 const std::string& station_folder,
                                 std::vector<std::string>& written);

}  // namespace app
