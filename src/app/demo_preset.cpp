#include "app/demo_preset.h"

#include <filesystem>
#include <iterator>
#include <ostream>

#include "settings/configuration.h"
#include "system/tavro_system.h"

namespace app {

namespace {

// Area of one percent, by position in the gas list (methane first); later gases as the last.
constexpr double area_per_percent[] = {10, 20, 30, 40, 60, 80};

}  // namespace

std::vector<GazEtalPoint> demo_calibration_points(int gas_count) {
    std::vector<GazEtalPoint> points;
    constexpr int known = static_cast<int>(std::size(area_per_percent));
    for (int g = 0; g < gas_count; ++g)
        points.push_back({1.0, area_per_percent[g < known ? g : known - 1]});
    return points;
}

bool write_demo_calibration(TavroSystem& system) {
    if (std::filesystem::exists(system.calibration_file())) return false;
    EtalonStorage& etalons = system.etalons();
    etalons.resize(1);
    etalons.line(0).points = demo_calibration_points(system.gases().count());
    return etalons.save(system.calibration_file());
}

void apply_demo_preset(Configuration& config, TavroSystem& system, std::ostream& errors) {
    config.demo = true;
    // The preset is this station's setup: the first-start wizard has nothing left to ask.
    config.first_start = false;
    system.set_work_mode(TavroSystem::mode_continuous);
    config.save();
    system.lib::ini_options::save(system.settings_file());
    if (write_demo_calibration(system))
        errors << "tavro: демонстрационная калибровка записана в " << system.calibration_file()
               << '\n';
}

}  // namespace app
