#pragma once
// The program settings of one running instance, bound to "хроматограф.ini" in its folder.
// Owned by the station and read and written on the main thread only; worker threads get the
// values they need as copies the station hands them (the zero setting of the built-in
// analyzer, for one, lives in the total-gas part).

#include <array>
#include <cstdint>
#include <string>

#include "settings/ini_options.h"

// Chromatograph type, stored as a 4-byte raw block ("02000000" for 2).
enum DeviceType : std::int32_t {
    device_pg4dm = 0,  // "ПГ-4ДМ"
    device_tiron = 1,  // "Тирон"
    device_velor = 2,  // "Велор"
};

// "ПГ-4ДМ", "Тирон", "Велор", or "Неизвестный прототип" for any other value.
std::string device_type_name(std::int32_t type);

class Configuration : public lib::ini_options {
public:
    static constexpr const char* settings_file_name = "хроматограф.ini";

    // Indexes into program_times: "время1" .. "время7" are 0..6, "время_цикла" is 7.
    static constexpr int program_size = 8;

    Configuration();

    // --- "порт" ---
    DeviceType device_type = device_pg4dm;  // "device_type" (pod4)
    std::string port_name = "COM1";         // "имя"
    std::string summ_port_name = "COM2";    // "имя_сумм"
    std::int32_t baud_rate = 19200;         // "скорость"
    std::int32_t parity = 0;                // "чётность"
    std::int32_t stop_bits = 0;             // "стоповые_биты"
    // --- "время" ---
    float samples_per_second = 8.0f;  // "посылок_в_секунду"
    std::array<std::int32_t, program_size> program_times{2, 23, 30, 35, 55, 70, 120, 0};
    std::int32_t slave_start_sec = 30;  // "slave_start_sec"
    // --- "режим_работы" ---
    std::int32_t screen_seconds = 120;  // "размер_экрана"
    bool first_start = true;            // "FirstStart"
    // --- "газ" ---
    double min_gaz_value = 0.0001;  // "min_gaz_value"
    // --- "ацп" ---
    bool retention_correction = false;  // "коррекция_штокетников"
    std::int32_t adc_bits = 14;         // "число_разрядов"
    std::int32_t adc_ranges = 4;        // "число_диапазонов"
    std::int32_t adc_range_ratio = 10;  // "кратность_диапазона"
    double adc_input_voltage = 2.5;     // "входное_напряжение"
    std::int32_t max_channels = 1;      // "max_channels"
    // --- "экран" ---
    std::int32_t scr_adc_value_mode = 0;       // "scr_adc_value_mode": 0 hex, 1 decimal
    lib::color_t background_color = 16777215;  // "цвет_фона"
    lib::color_t curve_color = 16711680;       // "цвет_кривой"
    std::int32_t curve_width = 1;              // "толщина_кривой"
    lib::color_t curve_color2 = 32768;         // "цвет_кривой2"
    std::int32_t curve_width2 = 1;             // "толщина_кривой2"
    std::int32_t grid_vertical = 10;           // "вертикальная_разлиновка"
    std::int32_t grid_horizontal = 5;  // "горизонтальная_разлиновка"
    std::string font_name = "TAHOMA";  // "имя_шрифта"
    std::int32_t font_size = 8;        // "размер_шрифта"
    std::int32_t table_font_size = 7;  // "размер_шрифта_таблицы"
    bool show_adc_values = false;      // "значения_АЦП"
    // --- "расчёт" ---
    std::int32_t smoothing = 1;          // "сглаживание"
    std::int32_t averaging_points = 20;  // "число_точек_осреднения"
    double filter_frequency = 2.0;       // "частота_фильтра"
    std::int32_t zero_calc_seconds = 5;  // "время_расчёта_нуля"
    double current_depth = 0.0;          // "текущая_глубина"
    bool depth_calculation = false;      // "расчёт_глубины"
    bool calc_result_from_pick = false;  // "calc_result_from_pick"
    bool demo = false;                   // "demo"
    // --- "основные_настройки" ---
    std::string well = "default";                 // "скважина"
    std::string area = "default";                 // "площадь"
    bool remote_control = true;                   // "remote_control"
    std::string reg_computer_name = "localhost";  // "reg_computer_name"
    std::int32_t codes_server_id = 110;           // "codes_server_id"
    // Key the text on the registration software's TCP port is scrambled with; both sides
    // must hold the same one, so it is a setting rather than a constant of the program.
    std::string reg_scramble_key = "GzChrom8";  // "reg_scramble_key"
    // --- "газосумматор" ---
    bool summ_use = false;           // "use"
    std::int32_t summ_present = 0;   // "present"
    bool summ_show = false;          // "show"
    bool summ_show_win = false;      // "show_win"
    float summ_coeff = 0.1f;         // "coeff"
    float summ_null = 0.0f;          // "null"
    double summ_max10 = 10.0;        // "summ_max10"
    std::int32_t gaz_summ_prec = 2;  // "gaz_summ_prec"
    std::int32_t win_width = 200;    // "win_width"
    std::int32_t win_mashtab = 0;    // "win_mashtab"
    // --- "порог" ---
    bool porog_po_summe_type = false;    // "porog_po_summe_type"
    double porog_po_summe_value = 0.05;  // "porog_po_summe_value"
    // --- "функция" ---
    std::int32_t gh_points = 1;        // "gh_points"
    double gh_koeff = 0.4;             // "gh_koeff"
    float correct_gas_seconds = 4.0f;  // "correct_gas_seconds"
    float correct_gas_k = 500.0f;      // "correct_gas_k"

    // --- runtime, not stored ---
    std::string settings_path;  // folder + "хроматограф.ini"
    // Process id of the main instance's window (set in a slave); non-zero marks a slave.
    std::int64_t master_window_handle = 0;
    // Process id of the slave's window (set in the main instance); non-zero: has a slave.
    std::int64_t slave_window_handle = 0;
    bool inlet_role = false;
    bool manufacturer_mode = false;

    // settings_path = folder (a '/' is added when missing) + "хроматограф.ini"; then load.
    void load_from_folder(const std::string& folder);
    // Saves to settings_path; false when some key did not reach the file.
    bool save();
    // The start-up load: "win_width" 200 and "win_mashtab" 0, load, device defaults of the
    // type just read, load again, so the file overrides the defaults of its own device type.
    void startup_load(const std::string& folder);
    // Device program, port speed and sampling rate (and the ADC of type 2) of device_type;
    // "max_channels" back to 1. An unknown type changes nothing.
    void apply_device_defaults();
    // The limits the settings dialog holds its values to when it stores them.
    void apply_dialog_corrections();
    // What the settings dialog resets when it opens: an ADC display mode other than 0 or 1.
    void apply_dialog_open_corrections();

    // Cycle duration of the device program: "время7" (types 0, 2), "время5" (type 1).
    std::int32_t cycle_duration() const;
    void set_cycle_duration(std::int32_t seconds);
    // End of heating: "время3" of type 1 only.
    std::int32_t heating_end() const;
    void set_heating_end(std::int32_t seconds);

    void declare_options(lib::ini_options_elements& e) override;
};
