/*
 * Checks the demonstration preset against a real controller in a fresh temporary folder. The demo
 * calibration is written once and read back by a second instance, an existing calibration is left
 * byte for byte, and applying the preset ends the first start and chooses continuous mode.
 */
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/demo_preset.h"
#include "settings/configuration.h"
#include "system/tavro_system.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class DemoPreset : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable buffer; the trailing
    // '/' is the form set_folder takes.
    DemoPreset() : system(config, "") {
        std::string pattern = (fs::temp_directory_path() / "tavro-demo-XXXXXX").string();
        folder = std::string(::mkdtemp(pattern.data())) + "/";
        system.set_folder(folder);
        system.load_all();
    }
    ~DemoPreset() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    std::string folder;
    // Declared before system, so it is built first; system keeps a reference to it.
    Configuration config;
    TavroSystem system;
};

}  // namespace

TEST_F(DemoPreset, NewStationGetsALineThroughTheOriginPerGas) {
    ASSERT_TRUE(app::write_demo_calibration(system));
    ASSERT_TRUE(fs::exists(system.calibration_file()));
    // What the station reads back gives methane a few percent from a typical demonstration peak
    // (area 30), and a heavier gas less from the same area.
    Configuration other_config;
    // A second instance loading the same folder shows the values come from the file, not from the
    // first instance's memory.
    TavroSystem other(other_config, "");
    other.set_folder(folder);
    other.load_all();
    const int gases = other.gases().count();
    ASSERT_GE(gases, 6);
    // Gas 0 gives 3.0 at area 30 (0.1 per unit), gas 5 gives 0.375 (0.0125 per unit), and area 0
    // gives 0.
    EXPECT_NEAR(other.etalons().concentration(0, 30, nullptr), 3.0, 1e-9);
    EXPECT_NEAR(other.etalons().concentration(5, 30, nullptr), 0.375, 1e-9);
    EXPECT_NEAR(other.etalons().concentration(0, 0, nullptr), 0.0, 1e-12);
    for (int g = 1; g < gases; ++g)
        EXPECT_LE(other.etalons().concentration(g, 30, nullptr),
                  other.etalons().concentration(g - 1, 30, nullptr))
            << g;
}

TEST_F(DemoPreset, AnExistingCalibrationIsNeverReplaced) {
    std::ofstream(system.calibration_file()) << "[calibration]\nsize=0\n";
    const std::string before = read_file(system.calibration_file());
    // A file that already exists, even an almost empty one, makes the writer refuse.
    EXPECT_FALSE(app::write_demo_calibration(system));
    EXPECT_EQ(read_file(system.calibration_file()), before);
}

TEST_F(DemoPreset, ThePresetIsTheSetupSoNoWizardFollows) {
    config.settings_path = folder + Configuration::settings_file_name;
    ASSERT_TRUE(config.first_start);
    std::ostringstream errors;
    app::apply_demo_preset(config, system, errors);
    EXPECT_TRUE(config.demo);
    EXPECT_FALSE(config.first_start);
    Configuration read_back;
    read_back.load_from_folder(folder);
    EXPECT_FALSE(read_back.first_start);
    EXPECT_EQ(system.work_mode, TavroSystem::mode_continuous);
}
