/*
 * Writes or updates a station folder's settings file and, when none exists, its calibration file,
 * so a program started there reads from the given line. Settings are rebuilt from device defaults
 * only when the file is new or records another device type. The port and settings path are
 * rewritten on every call. Extra settings keys are added only when the file is first created, and
 * an existing calibration is left untouched.
 */
#include "station_writer.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "calibration/etalon_storage.h"
#include "settings/configuration.h"
#include "settings/ini_file.h"
#include "support/synthetic_chromatogram.h"

namespace devsim {

bool prepare_station(const std::string& folder, const std::string& line, const Options& o) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Adds a slash unless the folder is empty or already ends in one: "st" becomes "st/", while ""
    // stays "" so paths resolve against the current folder.
    const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    const std::string settings = dir + Configuration::settings_file_name;
    // Checked before anything is written, so later steps can tell a new station from one an
    // operator has already edited.
    const bool fresh = !fs::exists(settings);

    Configuration c;
    if (!fresh) c.load_from_folder(dir);
    if (fresh || c.device_type != o.device_type) {
        c.device_type = static_cast<DeviceType>(o.device_type);
        c.apply_device_defaults();
        c.set_cycle_duration(60);
        if (o.device_type == device_tiron) c.program_times[3] = 30;
        c.first_start = false;
        c.reg_computer_name = "127.0.0.1";
        c.summ_use = c.summ_show = c.summ_show_win = o.device_type == device_tiron;
    }
    c.port_name = line;
    c.settings_path = settings;
    if (!c.save()) {
        std::fprintf(stderr, "devsim: cannot write %s\n", settings.c_str());
        return false;
    }
    if (fresh) {
        // Analyses by time: one a minute long every minute and a half; in between, a type-1 device
        // measures the total gas.
        lib::IniFile ini(settings);
        ini.write_string("TavroSystem", "work_mode", "01000000");
        ini.write_integer("TavroSystem", "time_mode_period", 90);
        // The total-gas chart spans what the show reaches (its readings stay below 2.5 %).
        ini.write_string("planshet_summ_Суммарный газ", "left", "0");
        ini.write_string("planshet_summ_Суммарный газ", "right", "2.5");
    }

    const std::string calibration = dir + EtalonStorage::file_name_default;
    if (fs::exists(calibration)) return true;
    const std::vector<double> percent = natural_gas_percent();
    std::vector<GazEtalPoint> points;
    for (std::size_t g = 0; g < o.peaks.size(); ++g) {
        const double area = synth::peak_area(o.peaks[g].peak);
        // The mixture holds 1 % of each gas; the sample's peak stands for its concentration.
        const double p = g < percent.size() && o.natural_gas ? percent[g] : 1.0;
        points.push_back({1.0, area / p});
    }
    EtalonStorage etalons;
    const int gases = static_cast<int>(points.size());
    etalons.gas_count_source = [gases] { return gases; };
    etalons.resize(1);
    etalons.line(0).points = points;
    if (!etalons.save(calibration)) {
        std::fprintf(stderr, "devsim: cannot write %s\n", calibration.c_str());
        return false;
    }
    return true;
}

}  // namespace devsim
