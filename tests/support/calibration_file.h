#pragma once
// A calibration file of one mixture, one point per gas, for tests that need concentrations
// from known areas.

#include <string>
#include <vector>

#include "calibration/etalon_storage.h"

inline bool save_one_line_calibration(const std::string& path,
                                      const std::vector<GazEtalPoint>& points) {
    EtalonStorage calibration;
    const int gases = static_cast<int>(points.size());
    calibration.gas_count_source = [gases] { return gases; };
    calibration.resize(1);
    calibration.line(0).points = points;
    return calibration.save(path);
}
