// A station of eight gases against the chromatograph simulator: every gas, the seventh and
// eighth too, is published with the concentration of its calibration, and the calibration
// file keeps all eight at exit. The peaks are those of a real FID run (retention times,
// heights and areas of its data system's peak table, tests/data/chromatograms/fid_run_a.json),
// moved 40 s earlier to fit a two-minute cycle, heights in millivolts = pA / 200.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/calibration_file.h"
#include "calibration/etalon_storage.h"
#include "e2e/e2e_support.h"
#include "processing/gaz_options.h"
#include "settings/configuration.h"
#include "settings/ini_file.h"
#include "support/synthetic_chromatogram.h"

using namespace std::chrono_literals;

namespace {

struct TablePeak {
    const char* name;
    const char* short_name;
    double rt_s, area, height;  // s, pA x s, pA
};
const TablePeak table[] = {
    {"метан", "C1", 84.42, 56118.7109, 52525.5547},
    {"этан", "C2", 91.50, 1132.0519, 1104.9534},
    {"пропан", "C3", 101.88, 18631.2949, 13977.5742},
    {"изобутан", "C4i", 105.96, 5288.0298, 4837.418},
    {"бутан", "C4", 111.36, 1026.0499, 965.7031},
    {"изопентан", "C5i", 122.58, 2214.2847, 1760.262},
    {"пентан", "C5", 141.30, 5883.4717, 3932.4492},
    {"гексан", "C6", 145.98, 1619.8563, 1593.2295},
};
constexpr int gas_count = 8;
constexpr double shift_s = 40;
double percent(int g) {
    return 0.1 * (g + 1);
}

synth::Peak peak_of(const TablePeak& p) {
    // A Gaussian of the table's height and area.
    const double height = p.height / 200;
    const double width = p.area / p.height / std::sqrt(2 * M_PI);
    return {p.rt_s - shift_s, height, width, 0};
}

class EightGases : public e2e::StationTest {
protected:
    std::string start_devsim() {
        std::vector<std::string> args{"--type",     "0",   "--speed",  "20",
                                      "--lifetime", "120", "--cycles", "1"};
        for (const TablePeak& p : table) {
            const synth::Peak k = peak_of(p);
            char text[128];
            std::snprintf(text, sizeof text, "%s:%g:%g:%g", p.short_name, k.retention_s, k.height,
                          k.width_s);
            args.push_back("--peak");
            args.push_back(text);
        }
        const pid_t pid =
            e2e::spawn(root_, home_, "devsim", args, root_ + "/devsim.out", root_ + "/devsim.err");
        running_.push_back(pid);
        std::string path;
        e2e::wait_for(
            [&] {
                const std::string out = e2e::read_file(root_ + "/devsim.out");
                if (out.find('\n') == std::string::npos) return false;
                path = out.substr(0, out.find('\n'));
                return true;
            },
            10s);
        return path;
    }

    void write_station(const std::string& port) {
        const std::string settings = home_ + Configuration::settings_file_name;
        GazOptions gases;
        gases.gases.clear();
        for (const TablePeak& p : table) {
            // Four standard deviations either side: the whole peak and baseline at both ends.
            const synth::Peak k = peak_of(p);
            const double half = std::max(4 * k.width_s, 1.5);
            gases.gases.emplace_back(p.name, p.short_name, static_cast<float>(k.retention_s - half),
                                     static_cast<float>(k.retention_s + half), 0x0000FF);
        }
        ASSERT_TRUE(gases.save(settings));
        Configuration c;
        c.port_name = port;
        c.set_cycle_duration(120);
        c.first_start = false;
        c.settings_path = settings;
        ASSERT_TRUE(c.save());  // after the gas list, which rewrites the section they share
        lib::IniFile(settings).write_string("TavroSystem", "work_mode", "02000000");

        std::vector<GazEtalPoint> points;
        for (int g = 0; g < gas_count; ++g)
            points.push_back({percent(g), synth::peak_area(peak_of(table[g]))});
        ASSERT_TRUE(save_one_line_calibration(home_ + EtalonStorage::file_name_default, points));
    }
};

TEST_F(EightGases, EveryGasIsPublishedAndKeepsItsCalibration) {
    const std::string pty = start_devsim();
    ASSERT_FALSE(pty.empty()) << e2e::read_file(root_ + "/devsim.err");
    write_station(pty);
    start_tavro({"--headless"});
    ASSERT_TRUE(
        e2e::wait_for([&] { return e2e::occurrences(output(), "cycle finished -96") == 1; }, 60s))
        << output() << errors();
    std::map<std::string, double> results;
    for (const std::string& line : e2e::event_lines(output())) {
        if (line.rfind("result ", 0) != 0) continue;
        const auto space = line.rfind(' ');
        results[line.substr(7, space - 7)] = std::strtod(line.c_str() + space + 1, nullptr);
    }
    for (int g = 0; g < gas_count; ++g) {
        ASSERT_TRUE(results.count(table[g].name)) << table[g].name << "\n" << output();
        EXPECT_NEAR(results.at(table[g].name), percent(g), percent(g) * 0.03) << table[g].name;
    }
    EXPECT_EQ(end_station(SIGTERM), 0);

    EtalonStorage stored;
    stored.gas_count_source = [] { return 100; };  // what the file holds, uncut
    stored.load(home_ + EtalonStorage::file_name_default);
    ASSERT_EQ(stored.line_count(), 1);
    int kept = 0;
    for (const GazEtalPoint& p : stored.line(0).points) kept += p.area != 0;
    EXPECT_EQ(kept, gas_count);
}

}  // namespace
