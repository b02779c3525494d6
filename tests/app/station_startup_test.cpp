/*
 * Tests a Station's start and exit inside a temporary station folder, and the reading of a
 * partner's published handle. On start, the station loads its settings file or writes a new one,
 * filling missing keys from the defaults of the stored device type. It creates the data folder
 * from two values of the file, writes its handle into the file and journals the start. Destroying
 * it saves the settings and the journal. The StationFolder fixture restores the working directory
 * that the start changes. start_station builds the station with a ManualClock and no reader, so
 * journal stamps are fixed.
 */
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/instance_role.h"
#include "app/role_config.h"
#include "app/station.h"
#include "lib/clock.h"
#include "records/journal.h"
#include "settings/configuration.h"
#include "settings/ini_file.h"

namespace fs = std::filesystem;
using namespace app;

namespace {

// Each test runs in a station folder of its own; the start makes it the current directory,
// which is put back afterwards.
class StationFolder : public ::testing::Test {
protected:
    // The current directory is saved because Station::start changes it; folder_ ends in "/", so
    // names are appended directly.
    void SetUp() override {
        previous_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "tavro-station-XXXXXX").string();
        folder_ = std::string(::mkdtemp(pattern.data())) + "/";
    }
    void TearDown() override {
        // The process leaves the folder before it is removed.
        fs::current_path(previous_);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    void write_file(const std::string& name, const std::string& bytes) {
        // Parent directories are created, so nested names such as "slave/хроматограф.ini" work.
        fs::create_directories(fs::path(folder_ + name).parent_path());
        std::ofstream(folder_ + name, std::ios::binary) << bytes;
    }
    std::string read_file(const std::string& name) {
        std::ifstream in(folder_ + name, std::ios::binary);
        // Reads the whole file as bytes; a missing file gives "".
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::string ini_path() const { return folder_ + "хроматограф.ini"; }

    // A station of the test's folder (or another) that has started.
    Station& start_station(const std::string& folder, std::int64_t handle) {
        StationOptions options;
        options.program_folder = folder;
        options.handle = handle;
        options.start_reader = false;
        options.clock = &clock_;
        station_.emplace(std::move(options), errors_);
        station_->start();
        return *station_;
    }

    fs::path previous_;
    std::string folder_;
    Configuration config_;
    lib::ManualClock clock_{45354.5};  // 2024-03-03 12:00:00
    std::ostringstream errors_;
    // Optional, so a test can reset it to run the station's exit at a point it chooses.
    std::optional<Station> station_;
};

// "порт", "device_type", "скорость", "основные_настройки", "площадь", "скважина" in cp1251.
const std::string type2_file =
    "[\xEF\xEE\xF0\xF2]\r\ndevice_type=02000000\r\n\xF1\xEA\xEE\xF0\xEE\xF1\xF2\xFC=9600\r\n"
    "[\xEE\xF1\xED\xEE\xE2\xED\xFB\xE5_\xED\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE8]\r\n"
    "\xEF\xEB\xEE\xF9\xE0\xE4\xFC=\"North\"\r\n\xF1\xEA\xE2\xE0\xE6\xE8\xED\xE0=\"12\"\r\n";

}  // namespace

TEST_F(StationFolder, StartLoadsAroundTheDeviceDefaultsJournalsAndPublishesTheHandle) {
    write_file("хроматограф.ini", type2_file);
    Station& station = start_station(folder_, 4321);
    // This local reference shadows the member, so the checks read the station's configuration and
    // not the fixture's.
    const Configuration& config_ = station.config();

    // parent_path of a path ending in "/" is the folder itself, so this is folder_ without the
    // slash.
    EXPECT_EQ(fs::current_path(), fs::path(folder_).parent_path());
    EXPECT_EQ(config_.settings_path, ini_path());
    // Keys missing from the file take the defaults of the stored device type; stored keys win.
    EXPECT_EQ(config_.device_type, device_velor);
    EXPECT_EQ(config_.program_times[6], 50);
    EXPECT_EQ(config_.adc_bits, 24);
    EXPECT_EQ(config_.baud_rate, 9600);
    // Built from the two quoted values in the file, "North" and "12".
    EXPECT_EQ(station.startup().data_folder(), folder_ + "North/12");
    EXPECT_TRUE(fs::is_directory(folder_ + "North/12"));
    EXPECT_EQ(lib::IniFile(ini_path()).read_integer("MainForm", "Handle", 0), 4321);
    // The journal line is compared byte for byte and ends in CRLF.
    EXPECT_EQ(read_file("события.txt"),
              "[12:00:00 3.03.2024]     \xC7\xE0\xEF\xF3\xF1\xEA "
              "\xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xFB\r\n");
    // An existing station's file is not rewritten at start: only the handle was added.
    EXPECT_FALSE(lib::IniFile(ini_path()).value_exists("режим_работы", "FirstStart"));
    EXPECT_EQ(errors_.str(), "");
}

TEST_F(StationFolder, NewStationGetsItsCompleteSettingsFileAndTheExitSavesAndJournals) {
    // No settings file exists, so this is a new station.
    Station& station = start_station(folder_, 99);
    lib::IniFile ini(ini_path());
    EXPECT_TRUE(ini.value_exists("порт", "device_type"));
    EXPECT_TRUE(ini.value_exists("функция", "correct_gas_k"));
    EXPECT_TRUE(ini.read_bool("режим_работы", "FirstStart", false));
    // With no values for the data folder, "default/default" is used.
    EXPECT_TRUE(fs::is_directory(folder_ + "default/default"));

    // Changed after start, so the check after reset shows that the exit saves the configuration.
    station.config().port_name = "/dev/ttyUSB0";
    EXPECT_TRUE(station.request_close());  // nobody to ask: an unattended station closes
    // Destroying the Station runs the exit: settings saved, FirstStart cleared, the closing entry
    // journalled.
    station_.reset();
    lib::IniFile after(ini_path());
    EXPECT_FALSE(after.read_bool("режим_работы", "FirstStart", true));
    EXPECT_EQ(after.read_string("порт", "имя", ""), "/dev/ttyUSB0");
    EXPECT_EQ(after.read_integer("MainForm", "Handle", 0), 99);
    const std::string stamp = "[12:00:00 3.03.2024]     ";
    // The exit entry comes second and is followed by an extra CRLF.
    EXPECT_EQ(read_file("события.txt"),
              stamp + "\xC7\xE0\xEF\xF3\xF1\xEA \xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xFB\r\n" + stamp +
                  "\xC7\xE0\xEA\xF0\xFB\xF2\xE8\xE5 \xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xFB\r\n\r\n");
    EXPECT_EQ(errors_.str(), "");
}

TEST_F(StationFolder, UnwritableFolderIsReportedAndTheStationCarriesOn) {
    // A file where the folder should be: nothing can be created in it, even by root.
    const std::string blocked = folder_ + "blocked";
    write_file("blocked", "x");
    // The folder lies beneath a regular file, so nothing can be created inside it.
    Station& station = start_station(blocked + "/", 7);
    EXPECT_TRUE(station.request_close());
    // No file could be read, so the device type falls back to device_pg4dm.
    EXPECT_EQ(station.config().device_type, device_pg4dm);
    EXPECT_EQ(station.journal().lines().size(), 1u);  // the start's entry lives on in memory
    // The exit tries to save settings and journal; both failures are written to errors_.
    station_.reset();
    EXPECT_NE(errors_.str().find("недоступна для записи"), std::string::npos);
    EXPECT_NE(errors_.str().find("не удалось сохранить файл настроек"), std::string::npos);
    EXPECT_NE(errors_.str().find("не удалось сохранить журнал"), std::string::npos);
}

TEST_F(StationFolder, PartnerHandlesComeFromThePartnersSettingsFile) {
    // Main instance in F, its slave in F/slave.
    write_file("хроматограф.ini", "[MainForm]\r\nHandle=1111\r\n");
    // Lower-case section and key are still read, as the handle 2222 below shows.
    write_file("slave/хроматограф.ini", "[mainform]\r\nhandle=2222\r\n");
    const std::string slave_folder = folder_ + "slave/";

    RoleDecision decision = decide_role("", MarkersFound{false, true, false});
    apply_role(decision, folder_, config_);
    EXPECT_EQ(config_.slave_window_handle, 2222);
    EXPECT_EQ(config_.master_window_handle, 0);

    Configuration slave;
    // The slave reads the main's handle from the folder above its own.
    apply_role(decide_role("-s", MarkersFound{true, false, false}), slave_folder, slave);
    EXPECT_EQ(slave.master_window_handle, 1111);
    EXPECT_EQ(slave.slave_window_handle, 0);
    EXPECT_FALSE(slave.inlet_role);

    Configuration inlet;
    // With "-d" there is no partner, so both handles stay 0 while the inlet role is still set.
    apply_role(decide_role("-o -d", MarkersFound{}), folder_, inlet);
    EXPECT_TRUE(inlet.inlet_role);
    EXPECT_EQ(inlet.master_window_handle + inlet.slave_window_handle, 0);
}

TEST_F(StationFolder, UnusablePartnerFilesGiveHandleZero) {
    struct Case {
        const char* bytes;
    } cases[] = {{nullptr},
                 {""},
                 {"[MainForm]\r\nHandle=abc\r\n"},
                 {"[MainForm]\r\nHandle=-5\r\n"},
                 {"\xFF\xFE\x00garbage"},
                 {"[MainForm]\r\nHand"}};
    for (const auto& c : cases) {
        // Each case removes the file first, so the nullptr case sees no file at all.
        fs::remove(ini_path());
        if (c.bytes != nullptr) write_file("хроматограф.ini", c.bytes);
        // Missing, empty, non-numeric, negative, binary and cut-off files all give 0.
        EXPECT_EQ(read_published_handle(ini_path()), 0) << (c.bytes ? c.bytes : "(missing)");
    }
}
