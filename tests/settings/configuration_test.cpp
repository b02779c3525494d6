/*
 * Checks how Configuration loads, fills in defaults, corrects and saves "хроматограф.ini" inside a
 * temporary folder. startup_load takes a folder and joins the file name to it. If the file exists
 * it reads it, and the device_type key of "порт" chooses which device's defaults fill the keys the
 * file lacks. save writes every key back as cp1251 text using the current decimal separator, and
 * the tests load that text again to compare. Dialog corrections are separate calls that clamp
 * values; loading alone leaves file values as they are.
 */
#include "settings/configuration.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/numstr.h"
#include "settings/ini_file.h"
#include "settings/ini_serial_data.h"
#include "temp_folder.h"

namespace {

using test::cp1251;
using namespace std::string_literals;

// A new "хроматограф.ini" as a Russian machine writes it: every key of the configuration in
// declaration order, defaults of device type 0, the section order of the key table.
const char* const default_file_text =
    "[порт]\r\n"
    "device_type=00000000\r\n"
    "имя=\"COM1\"\r\n"
    "имя_сумм=\"COM2\"\r\n"
    "скорость=19200\r\n"
    "чётность=0\r\n"
    "стоповые_биты=0\r\n"
    "\r\n"
    "[время]\r\n"
    "посылок_в_секунду=8\r\n"
    "время1=2\r\n"
    "время2=23\r\n"
    "время3=30\r\n"
    "время4=35\r\n"
    "время5=55\r\n"
    "время6=70\r\n"
    "время7=120\r\n"
    "время_цикла=0\r\n"
    "slave_start_sec=30\r\n"
    "\r\n"
    "[режим_работы]\r\n"
    "размер_экрана=120\r\n"
    "FirstStart=1\r\n"
    "\r\n"
    "[газ]\r\n"
    "min_gaz_value=0,0001\r\n"
    "\r\n"
    "[ацп]\r\n"
    "коррекция_штокетников=0\r\n"
    "число_разрядов=14\r\n"
    "число_диапазонов=4\r\n"
    "кратность_диапазона=10\r\n"
    "входное_напряжение=2,5\r\n"
    "max_channels=1\r\n"
    "\r\n"
    "[экран]\r\n"
    "scr_adc_value_mode=0\r\n"
    "цвет_фона=16777215\r\n"
    "цвет_кривой=16711680\r\n"
    "толщина_кривой=1\r\n"
    "цвет_кривой2=32768\r\n"
    "толщина_кривой2=1\r\n"
    "вертикальная_разлиновка=10\r\n"
    "горизонтальная_разлиновка=5\r\n"
    "имя_шрифта=\"TAHOMA\"\r\n"
    "размер_шрифта=8\r\n"
    "размер_шрифта_таблицы=7\r\n"
    "значения_АЦП=0\r\n"
    "\r\n"
    "[расчёт]\r\n"
    "сглаживание=1\r\n"
    "число_точек_осреднения=20\r\n"
    "частота_фильтра=2\r\n"
    "время_расчёта_нуля=5\r\n"
    "текущая_глубина=0\r\n"
    "расчёт_глубины=0\r\n"
    "calc_result_from_pick=0\r\n"
    "demo=0\r\n"
    "\r\n"
    "[основные_настройки]\r\n"
    "скважина=\"default\"\r\n"
    "площадь=\"default\"\r\n"
    "remote_control=1\r\n"
    "reg_computer_name=\"localhost\"\r\n"
    "codes_server_id=110\r\n"
    "reg_scramble_key=\"GzChrom8\"\r\n"
    "\r\n"
    "[газосумматор]\r\n"
    "use=0\r\n"
    "present=0\r\n"
    "show=0\r\n"
    "show_win=0\r\n"
    "coeff=0,1\r\n"
    "null=0\r\n"
    "summ_max10=10\r\n"
    "gaz_summ_prec=2\r\n"
    "win_width=200\r\n"
    "win_mashtab=0\r\n"
    "\r\n"
    "[порог]\r\n"
    "porog_po_summe_type=0\r\n"
    "porog_po_summe_value=0,05\r\n"
    "\r\n"
    "[функция]\r\n"
    "gh_points=1\r\n"
    "gh_koeff=0,4\r\n"
    "correct_gas_seconds=4\r\n"
    "correct_gas_k=500\r\n";

// Each test gets its own empty folder. write_ini turns a UTF-8 literal into the cp1251 bytes that
// a Russian machine would have written.
class ConfigurationTest : public ::testing::Test {
protected:
    // The comma separator matches the "0,0001" style numbers in default_file_text. TearDown sets
    // the separator to '\0' so the setting made here does not carry into later tests.
    void SetUp() override { lib::set_decimal_separator(','); }
    void TearDown() override { lib::set_decimal_separator('\0'); }
    test::TempFolder dir;
    const std::string name = "хроматограф.ini";
    void write_ini(const std::string& utf8) { dir.write(name, cp1251(utf8)); }
};

TEST_F(ConfigurationTest, MissingFileGivesDefaultsAndTheFirstSaveWritesEveryKey) {
    Configuration c;
    c.startup_load(dir.path());
    EXPECT_FALSE(dir.exists(name));  // loading alone creates nothing
    // settings_path is set even though no file exists, which lets the first save create the file.
    EXPECT_EQ(c.settings_path, dir.path() + "хроматограф.ini");
    EXPECT_EQ(c.device_type, device_pg4dm);
    // With device type 0 the cycle duration comes from program_times[6], the "время7=120" of the
    // default text.
    EXPECT_EQ(c.cycle_duration(), 120);
    ASSERT_TRUE(c.save());
    const std::string bytes = dir.read(name);
    // Comparing sizes first makes a missing or extra key show up as a short length mismatch before
    // the long byte comparison.
    EXPECT_EQ(bytes.size(), cp1251(default_file_text).size());
    EXPECT_EQ(bytes, cp1251(default_file_text));

    // Saved with one separator, read with the other: the same values.
    lib::set_decimal_separator('.');
    // This reads with '.' a file that was written with ',' as the separator.
    Configuration back;
    // These are preset to 1 so that only values read from the file can produce the expected
    // numbers.
    back.min_gaz_value = 1;
    back.summ_coeff = 1;
    back.startup_load(dir.path());
    EXPECT_EQ(back.min_gaz_value, 0.0001);
    EXPECT_EQ(back.summ_coeff, 0.1f);
    EXPECT_EQ(back.adc_input_voltage, 2.5);
}

TEST_F(ConfigurationTest, DeviceTypeInTheFileChoosesTheDefaultsOfMissingKeys) {
    // The file holds nothing but the raw block of device_type, which reads as type 2 (velor).
    write_ini("[порт]\r\ndevice_type=02000000\r\n");
    Configuration c;
    // The preset 2 does not survive: a key missing from the file takes the velor default of 1, not
    // the value held before the load.
    c.max_channels = 2;
    c.startup_load(dir.path());
    EXPECT_EQ(c.device_type, device_velor);
    EXPECT_EQ(c.program_times, (std::array<std::int32_t, 8>{4, 6, 7, 10, 10, 15, 50, 35}));
    EXPECT_EQ(c.baud_rate, 115200);
    EXPECT_EQ(c.samples_per_second, 10.0f);
    EXPECT_EQ(c.adc_bits, 24);
    EXPECT_EQ(c.adc_ranges, 1);
    EXPECT_EQ(c.adc_range_ratio, 1);
    EXPECT_EQ(c.adc_input_voltage, 1.25);
    EXPECT_EQ(c.max_channels, 1);
    // For velor the cycle duration is program_times[6], 50 in the defaults above, and the heating
    // end is 0.
    EXPECT_EQ(c.cycle_duration(), 50);
    EXPECT_EQ(c.heating_end(), 0);
}

TEST_F(ConfigurationTest, FileValuesOverrideTheDeviceDefaults) {
    // Device type 1 with время5=90: for this type cycle_duration returns program_times[4].
    write_ini("[порт]\r\ndevice_type=01000000\r\nскорость=9600\r\n[время]\r\nвремя5=90\r\n");
    Configuration c;
    c.startup_load(dir.path());
    EXPECT_EQ(c.device_type, device_tiron);
    EXPECT_EQ(c.baud_rate, 9600);
    EXPECT_EQ(c.cycle_duration(), 90);
    EXPECT_EQ(c.heating_end(), 70);
    // For type 1, set_heating_end writes program_times[2] and set_cycle_duration writes
    // program_times[4].
    c.set_heating_end(80);
    EXPECT_EQ(c.program_times[2], 80);
    c.set_cycle_duration(100);
    EXPECT_EQ(c.program_times[4], 100);
}

TEST_F(ConfigurationTest, CycleDurationAndHeatingEndByDeviceType) {
    Configuration c;  // type 0
    c.set_cycle_duration(150);
    EXPECT_EQ(c.program_times[6], 150);
    EXPECT_EQ(c.cycle_duration(), 150);
    // Type 0 has no heating end. heating_end stays 0, and the setter leaves program_times[2] at
    // its default of 30.
    c.set_heating_end(99);
    EXPECT_EQ(c.heating_end(), 0);
    EXPECT_EQ(c.program_times[2], 30);

    // Type 5 has no mapping, so cycle_duration gives 0 and the setter changes none of the eight
    // times.
    c.device_type = static_cast<DeviceType>(5);
    const auto before = c.program_times;
    c.set_cycle_duration(1);
    EXPECT_EQ(c.cycle_duration(), 0);
    EXPECT_EQ(c.program_times, before);
}

TEST_F(ConfigurationTest, UnknownDeviceTypeKeepsTheConstructorDefaults) {
    // Type 5 is kept as read. Since no defaults exist for it, times and baud rate keep the type-0
    // values from the constructor, and device_type_name falls back to a fixed text.
    write_ini("[порт]\r\ndevice_type=05000000\r\n");
    Configuration c;
    c.startup_load(dir.path());
    EXPECT_EQ(static_cast<int>(c.device_type), 5);
    EXPECT_EQ(device_type_name(c.device_type), "Неизвестный прототип");
    EXPECT_EQ(device_type_name(device_velor), "Велор");
    EXPECT_EQ(c.program_times, (std::array<std::int32_t, 8>{2, 23, 30, 35, 55, 70, 120, 0}));
    EXPECT_EQ(c.baud_rate, 19200);
}

// The gas list owns the rest of "газ" and erases the section when it saves.
struct OneGasList : lib::IniSerialData {
    // The item always writes "Метан" and ignores what it reads, so this list saves exactly one
    // item.
    struct Item : lib::IniSerialItem {
        void to_text(std::string& out) const override { out = "Метан"; }
        void from_text(const std::string&) override {}
    } item;
    // The list works on "газ", the same section in which Configuration stores min_gaz_value.
    OneGasList() : IniSerialData("газ") {}
    int item_count() const override { return 1; }
    lib::IniSerialItem* item_at(int) override { return &item; }
    void resize_items(int) override {}
};

// The gas list saves first and erases "газ". min_gaz_value survives only because the configuration
// saves afterwards, and that save must keep the gas item beside its own key.
TEST_F(ConfigurationTest, MinGazValueSurvivesTheExitSaveOrder) {
    Configuration c;
    c.startup_load(dir.path());
    c.min_gaz_value = 0.002;
    // Changing first_start from its default of 1 checks that a bool is written as well.
    c.first_start = false;
    OneGasList gases;
    ASSERT_TRUE(gases.save(c.settings_path));  // first the gas list ...
    ASSERT_TRUE(c.save());                     // ... then the configuration
    Configuration back;
    back.startup_load(dir.path());
    EXPECT_EQ(back.min_gaz_value, 0.002);
    EXPECT_FALSE(back.first_start);
    lib::IniFile ini(c.settings_path);
    EXPECT_EQ(ini.read_string("газ", "item1", ""), "Метан");
}

// Each case sets one field on a fresh Configuration, so one correction cannot hide another.
// Examples: filter 0.5 becomes 1 and 60 becomes 50, zero 16 becomes 15, precision 11 becomes 10,
// and 3 channels become 1 while 2 stays.
TEST_F(ConfigurationTest, DialogCorrections) {
    struct Case {
        const char* what;
        void (*set)(Configuration&);
        bool (*check)(const Configuration&);
    };
    const Case cases[] = {
        {"screen 0", [](Configuration& c) { c.screen_seconds = 0; },
         [](const Configuration& c) { return c.screen_seconds == 1; }},
        {"grids 1", [](Configuration& c) { c.grid_horizontal = c.grid_vertical = 1; },
         [](const Configuration& c) { return c.grid_horizontal == 2 && c.grid_vertical == 2; }},
        {"averaging 2", [](Configuration& c) { c.averaging_points = 2; },
         [](const Configuration& c) { return c.averaging_points == 3; }},
        {"filter 0.5", [](Configuration& c) { c.filter_frequency = 0.5; },
         [](const Configuration& c) { return c.filter_frequency == 1.0; }},
        {"filter 60", [](Configuration& c) { c.filter_frequency = 60; },
         [](const Configuration& c) { return c.filter_frequency == 50.0; }},
        {"zero 0", [](Configuration& c) { c.zero_calc_seconds = 0; },
         [](const Configuration& c) { return c.zero_calc_seconds == 1; }},
        {"zero 16", [](Configuration& c) { c.zero_calc_seconds = 16; },
         [](const Configuration& c) { return c.zero_calc_seconds == 15; }},
        {"coeff -1", [](Configuration& c) { c.summ_coeff = -1; },
         [](const Configuration& c) { return c.summ_coeff == 0.0f; }},
        {"prec -1", [](Configuration& c) { c.gaz_summ_prec = -1; },
         [](const Configuration& c) { return c.gaz_summ_prec == 0; }},
        {"prec 11", [](Configuration& c) { c.gaz_summ_prec = 11; },
         [](const Configuration& c) { return c.gaz_summ_prec == 10; }},
        {"channels 3", [](Configuration& c) { c.max_channels = 3; },
         [](const Configuration& c) { return c.max_channels == 1; }},
        {"channels 2 stays", [](Configuration& c) { c.max_channels = 2; },
         [](const Configuration& c) { return c.max_channels == 2; }},
    };
    for (const Case& k : cases) {
        Configuration c;
        k.set(c);
        c.apply_dialog_corrections();
        EXPECT_TRUE(k.check(c)) << k.what;
    }
    // apply_dialog_open_corrections is a separate call. It resets scr_adc_value_mode from 7 to 0.
    Configuration c;
    c.scr_adc_value_mode = 7;
    c.apply_dialog_open_corrections();
    EXPECT_EQ(c.scr_adc_value_mode, 0);
}

TEST_F(ConfigurationTest, ValuesReadFromTheFileAreNotCorrected) {
    // The dialog would correct both values (screen 0 to 1, channels 5 to 1), but load_from_folder
    // keeps them as written.
    write_ini("[режим_работы]\r\nразмер_экрана=0\r\n[ацп]\r\nmax_channels=5\r\n");
    Configuration c;
    c.load_from_folder(dir.path());
    EXPECT_EQ(c.screen_seconds, 0);
    EXPECT_EQ(c.max_channels, 5);
}

// For every bad file, loading must still give the type-0 defaults, saving over it must succeed,
// and a reload must give the same cycle.
TEST_F(ConfigurationTest, BadFilesNeverStopTheStart) {
    const std::string good = cp1251(default_file_text);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // cp1251 uses one byte per letter, so "+ 4" cuts the file after "врем". A two-character
    // device_type block leaves the default type in place.
    const Case cases[] = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() / 2)},
        {"cut inside a key", good.substr(0, good.find(cp1251("время4")) + 4)},
        {"foreign",
         "\x7F"
         "ELF\x02\x01\x01\0\0\0\0"s +
             std::string(3000, '\xFF')},
        {"numbers that are none", cp1251("[порт]\r\nскорость=быстро\r\ndevice_type=ZZZZZZZZ\r\n"
                                         "[газ]\r\nmin_gaz_value=мало\r\n")},
        {"raw block too short", cp1251("[порт]\r\ndevice_type=02\r\n")},
        {"UTF-8 file", "[порт]\r\nимя=\"/dev/ttyUSB0\"\r\n"},
    };
    for (const Case& k : cases) {
        dir.write(name, k.bytes);
        Configuration c;
        c.startup_load(dir.path());
        EXPECT_EQ(c.device_type, device_pg4dm) << k.what;
        EXPECT_EQ(c.baud_rate, 19200) << k.what;
        EXPECT_TRUE(c.save()) << k.what;
        Configuration back;
        back.startup_load(dir.path());
        EXPECT_EQ(back.cycle_duration(), c.cycle_duration()) << k.what;
    }
    // A value that is not a number in "газ" does not stop the later "порт" section from being
    // read.
    dir.write(name, cp1251("[газ]\r\nmin_gaz_value=мало\r\n[порт]\r\nимя=\"COM7\"\r\n"));
    Configuration c;
    c.startup_load(dir.path());
    EXPECT_EQ(c.min_gaz_value, 0.0);  // a floating value that is no number reads as 0
    EXPECT_EQ(c.port_name, "COM7");
    // startup_load is called again on an object that has already loaded, this time with a plain
    // UTF-8 file.
    dir.write(name, "[порт]\r\nимя=\"/dev/ttyUSB0\"\r\n");
    c.startup_load(dir.path());
    EXPECT_EQ(c.port_name, "/dev/ttyUSB0");
}

TEST_F(ConfigurationTest, SaveIntoAMissingFolderFails) {
    Configuration c;
    // The folder does not exist. The path is still joined with a separator, and save then fails.
    c.startup_load(dir.file("gone"));
    EXPECT_EQ(c.settings_path, dir.file("gone/хроматограф.ini"));
    EXPECT_FALSE(c.save());
}

}  // namespace
