#pragma once
// Prepares a station folder for the simulated device, so that the program started in it
// acquires from this simulator and reads realistic concentrations at once.

#include <string>

#include "devsim_options.h"

namespace devsim {

// Points the station in `folder` at `line` (the device's terminal). A new station also gets
// the device type's defaults, one-minute analyses every minute and a half, the total-gas analyzer
// of a type-1 device shown with its chart, the registration computer on this machine, and —
// when it has no calibration yet — one calibration mixture of 1 % per gas that makes the
// simulated peaks read their concentrations. What an operator changed later is kept.
// False (with the reason on stderr) when a file could not be written.
bool prepare_station(const std::string& folder, const std::string& line, const Options& o);

}  // namespace devsim
