// A station with more gases than the six it starts with: every gas keeps its calibration
// through the start, the calculation of an analysis and the exit. The analysis is a real FID
// trace (tests/data/chromatograms) replayed through the peak processing.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "support/calibration_file.h"
#include "calibration/etalon_storage.h"
#include "lib/lock.h"
#include "lib/numstr.h"
#include "processing/calculation.h"
#include "processing/gaz_options.h"
#include "processing/sample_source.h"
#include "processing/test_folder.h"
#include "settings/configuration.h"
#include "system/tavro_system.h"

namespace {

// Eight well separated peaks of the trace, with the retention times and areas of the peak table
// the instrument's own data system computed (fid_run_a.json). The trace does not say which
// hydrocarbon each peak is; the names only give the station eight gases.
struct RealPeak {
    const char* name;
    const char* short_name;
    double rt_s;
    double reference_area;  // pA x s
};
const RealPeak real_peaks[] = {
    {"метан", "C1", 84.42, 56118.7109},   {"этан", "C2", 91.50, 1132.0519},
    {"пропан", "C3", 101.88, 18631.2949}, {"изобутан", "C4i", 105.96, 5288.0298},
    {"бутан", "C4", 111.36, 1026.0499},   {"изопентан", "C5i", 122.58, 2214.2847},
    {"пентан", "C5", 141.30, 5883.4717},  {"гексан", "C6", 145.98, 1619.8563},
};
constexpr int gas_count = 8;
// The concentration each gas had in the calibration mixture, distinct per gas so that a
// calibration read for the wrong gas shows.
double mixture_percent(int g) {
    return 0.1 * (g + 1);
}

// The trace at a device's 10 points per second (every second point of its 0.05 s sampling),
// up to `until_s`.
VectorSamples::Points real_trace(double until_s) {
    std::ifstream in(std::string(TAVRO_TEST_DATA_DIR) + "/chromatograms/fid_run_a.csv");
    VectorSamples::Points points;
    std::string line;
    std::getline(in, line);  // the header
    for (int i = 0; std::getline(in, line); ++i) {
        const auto comma = line.find(',');
        const double t = std::stod(line.substr(0, comma));
        if (t > until_s) break;
        if (i % 2 == 0) {
            const double v = std::stod(line.substr(comma + 1));
            points.push_back({v, v});
        }
    }
    return points;
}

class EightGases : public testing::Test {
protected:
    void SetUp() override {
        lib::set_decimal_separator(',');
        config.samples_per_second = 10;
        config.set_cycle_duration(180);  // the last peak elutes at 146 s
        system.set_folder(folder.path());

        GazOptions list;
        list.gases.clear();
        for (const RealPeak& p : real_peaks) {
            // Windows from 1.5 s before to 2.4 s after the data system's retention time: the
            // peaks tail.
            list.gases.emplace_back(p.name, p.short_name, static_cast<float>(p.rt_s - 1.5),
                                    static_cast<float>(p.rt_s + 2.4), 0x0000FF);
        }
        ASSERT_TRUE(list.save(folder.file(Configuration::settings_file_name)));

        // One mixture: each gas's concentration at the area the data system measured for it.
        std::vector<GazEtalPoint> points;
        for (int g = 0; g < gas_count; ++g)
            points.push_back({mixture_percent(g), real_peaks[g].reference_area});
        ASSERT_TRUE(
            save_one_line_calibration(folder.file(EtalonStorage::file_name_default), points));
    }
    void TearDown() override { lib::set_decimal_separator('\0'); }

    void expect_stored_calibration(const std::string& file) {
        EtalonStorage stored;
        stored.gas_count_source = [] { return 100; };  // no cutting: what the file holds
        stored.load(file);
        ASSERT_EQ(stored.line_count(), 1);
        std::size_t held = 0;
        for (const GazEtalPoint& p : stored.line(0).points) held += p.area != 0;
        EXPECT_EQ(held, static_cast<std::size_t>(gas_count));
        for (int g = 0; g < gas_count; ++g) {
            const GazEtalPoint& p = stored.line(0).points[static_cast<std::size_t>(g)];
            EXPECT_DOUBLE_EQ(p.concentration, mixture_percent(g)) << g;
            EXPECT_DOUBLE_EQ(p.area, real_peaks[g].reference_area) << g;
        }
    }

    TestFolder folder;
    Configuration config;
    TavroSystem system{config, ""};
};

TEST_F(EightGases, EveryGasKeepsItsCalibrationThroughStartAndExit) {
    system.load_all();
    ASSERT_EQ(system.gases().count(), gas_count);
    ASSERT_EQ(system.etalons().line_count(), 1);
    for (int g = 0; g < gas_count; ++g)
        EXPECT_NEAR(system.etalons().concentration(g, real_peaks[g].reference_area / 2),
                    mixture_percent(g) / 2, 1e-12)
            << g;

    ASSERT_TRUE(system.save_all());
    expect_stored_calibration(folder.file(EtalonStorage::file_name_default));

    // A second start of the same station reads the same.
    Configuration again_config;
    TavroSystem again(again_config, "");
    again.set_folder(folder.path());
    again.load_all();
    ASSERT_EQ(again.etalons().line(0).points.size(), static_cast<std::size_t>(gas_count));
    EXPECT_DOUBLE_EQ(again.etalons().line(0).points[7].area, real_peaks[7].reference_area);
}

// The real trace replayed as an analysis grows: every gas is published with the concentration
// its own calibration gives for its area, and the areas agree with the data system's.
TEST_F(EightGases, RealTraceGivesEveryGasItsConcentration) {
    system.load_all();
    VectorSamples samples(real_trace(180));
    const int points = samples.point_count();
    lib::lock_object lock;
    Calculation calc(samples, system.gases(), config, lock);
    calc.concentration_function = [this](int g, double area, LogBase* trace) {
        return system.etalons().concentration(g, area, trace);
    };
    std::vector<std::vector<CalculatedGaz>> published;
    calc.calculated.connect(
        [&](const std::vector<CalculatedGaz>& r, float) { published.push_back(r); });
    for (int n = 1; n <= points; n += 4) {  // a tick sees a few new points at a time
        samples.set_visible_count(n);
        calc.calculate(0, true);
    }
    ASSERT_EQ(published.size(), 1u);
    const std::vector<CalculatedGaz>& r = published[0];
    ASSERT_EQ(r.size(), static_cast<std::size_t>(2 * gas_count + 1));
    for (int g = 0; g < gas_count; ++g) {
        const CalculatedGaz* record = calc.absolute_record(g);
        ASSERT_NE(record, nullptr) << g;
        EXPECT_GT(record->concentration, 0) << record->name;
        EXPECT_DOUBLE_EQ(record->concentration, system.etalons().concentration(g, record->area))
            << record->name;
        // Baselines are drawn differently, so the areas agree only roughly with the reference.
        EXPECT_NEAR(record->area / real_peaks[g].reference_area, 1.0, 0.25) << record->name;
        EXPECT_NEAR(record->concentration, mixture_percent(g), mixture_percent(g) * 0.25)
            << record->name;
    }
    ASSERT_TRUE(system.save_all());
    expect_stored_calibration(folder.file(EtalonStorage::file_name_default));
}

}  // namespace
