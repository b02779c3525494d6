#pragma once
// The demonstration preset of a new station: what it needs besides the demonstration switch,
// so that the first analyses already show plausible concentrations.

#include <iosfwd>
#include <vector>

#include "calibration/etalon_storage.h"

class Configuration;
class TavroSystem;

namespace app {

// One mixture for `gas_count` gases: a line through the origin per gas. The demonstration's
// peaks have areas of about 0.5 to 100 (30 typically) whatever the gas; the lines are scaled so
// that methane reads a few percent and each heavier gas less, as in the gas of a drilling mud.
std::vector<GazEtalPoint> demo_calibration_points(int gas_count);

// Writes the demonstration calibration and gives it to the controller, only when the station
// has no calibration file yet (an operator's calibration is never replaced). Returns whether
// it was written.
bool write_demo_calibration(TavroSystem& system);

// "--preset=demo" on a new station, after the controller and the configuration are loaded:
// demonstration, analyses one after another, both saved, and the demonstration calibration
// (said on `errors` when written).
void apply_demo_preset(Configuration& config, TavroSystem& system, std::ostream& errors);

}  // namespace app
