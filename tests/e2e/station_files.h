#pragma once
// The files of a station the whole-program tests start: its settings and a calibration that
// turns each simulated gas's true area into calibration_percent.

#include <cstdio>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "calibration/etalon_storage.h"
#include "e2e/e2e_support.h"
#include "settings/configuration.h"
#include "settings/ini_file.h"

namespace e2e {

// The settings of a station of `type` on `port` with a 60 s program, in work mode
// `work_mode`, past its first start. `adjust` may change the configuration before it is saved;
// `system_keys` are written into the controller's section afterwards.
template <class Adjust>
void write_station_settings(const std::string& home, int type, const std::string& port,
                            int work_mode, Adjust adjust,
                            const std::map<std::string, std::string>& system_keys = {}) {
    Configuration c;
    c.device_type = static_cast<DeviceType>(type);
    c.apply_device_defaults();
    c.port_name = port;
    c.set_cycle_duration(60);
    c.first_start = false;
    adjust(c);
    c.settings_path = home + Configuration::settings_file_name;
    ASSERT_TRUE(c.save());
    lib::IniFile ini(c.settings_path);
    char mode[16];
    std::snprintf(mode, sizeof mode, "%02X000000", work_mode);
    ini.write_string("TavroSystem", "work_mode", mode);
    for (const auto& [key, value] : system_keys) ini.write_string("TavroSystem", key, value);
}

inline void write_station_settings(const std::string& home, int type, const std::string& port,
                                   int work_mode) {
    write_station_settings(home, type, port, work_mode, [](Configuration&) {});
}

// One calibration line: each of the six simulated gases' true area is calibration_percent.
inline void write_one_line_calibration(const std::string& home) {
    EtalonStorage calibration;
    calibration.gas_count_source = [] { return 6; };
    calibration.resize(1);
    calibration.line(0).points.clear();
    for (const auto& p : six_peaks)
        calibration.line(0).points.push_back({calibration_percent, synth::peak_area(p.peak)});
    ASSERT_TRUE(calibration.save(home + "calibr.ini"));
}

}  // namespace e2e
