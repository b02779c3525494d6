/*
 * Binds each stored setting of the chromatograph program to a section and key of its ini file, and
 * holds the rules applied outside plain loading: per-device defaults, the limits the settings
 * dialog enforces, and which program_times slot serves as cycle or heating time for each device
 * type. declare_options feeds the ini_options base, whose load and save walk that list.
 * startup_load wraps apply_device_defaults between two loads, so the device type read first picks
 * the defaults. The cycle and heating accessors key off device_type, so they only mean something
 * once it is loaded.
 */
#include "settings/configuration.h"

#include "settings/ini_file.h"

// Takes a raw int32 rather than DeviceType, so any value read from the file, say 7, falls to the
// default name.
std::string device_type_name(std::int32_t type) {
    switch (type) {
        case device_pg4dm:
            return "ПГ-4ДМ";
        case device_tiron:
            return "Тирон";
        case device_velor:
            return "Велор";
        default:
            return "Неизвестный прототип";
    }
}

Configuration::Configuration() = default;

// The base class uses this one list both to read and to write, so a key renamed here is looked up
// under the new name in old files. device_type goes in as a raw block of its own size, not as an
// integer.
void Configuration::declare_options(lib::ini_options_elements& e) {
    // The order here is the order in which a new file receives its keys.
    e.add_pod(&device_type, sizeof device_type, "порт", "device_type");
    e.add_string(port_name, "порт", "имя");
    e.add_string(summ_port_name, "порт", "имя_сумм");
    e.add_int(baud_rate, "порт", "скорость");
    e.add_int(parity, "порт", "чётность");
    e.add_int(stop_bits, "порт", "стоповые_биты");

    e.add_float(samples_per_second, "время", "посылок_в_секунду");
    // Keys "время1".."время7" map to indexes 0..6; i = 0 gives key "время1" bound to
    // program_times[0].
    for (int i = 0; i < 7; ++i)
        e.add_int(program_times[static_cast<std::size_t>(i)], "время",
                  "время" + std::to_string(i + 1));
    // Index 7 gets its own key instead of "время8", which fills the eighth slot of program_size.
    e.add_int(program_times[7], "время", "время_цикла");
    e.add_int(slave_start_sec, "время", "slave_start_sec");

    e.add_int(screen_seconds, "режим_работы", "размер_экрана");
    e.add_bool(first_start, "режим_работы", "FirstStart");

    e.add_double(min_gaz_value, "газ", "min_gaz_value");

    e.add_bool(retention_correction, "ацп", "коррекция_штокетников");
    e.add_int(adc_bits, "ацп", "число_разрядов");
    e.add_int(adc_ranges, "ацп", "число_диапазонов");
    e.add_int(adc_range_ratio, "ацп", "кратность_диапазона");
    e.add_double(adc_input_voltage, "ацп", "входное_напряжение");
    e.add_int(max_channels, "ацп", "max_channels");

    e.add_int(scr_adc_value_mode, "экран", "scr_adc_value_mode");
    e.add_color(background_color, "экран", "цвет_фона");
    e.add_color(curve_color, "экран", "цвет_кривой");
    e.add_int(curve_width, "экран", "толщина_кривой");
    e.add_color(curve_color2, "экран", "цвет_кривой2");
    e.add_int(curve_width2, "экран", "толщина_кривой2");
    e.add_int(grid_vertical, "экран", "вертикальная_разлиновка");
    e.add_int(grid_horizontal, "экран", "горизонтальная_разлиновка");
    e.add_string(font_name, "экран", "имя_шрифта");
    e.add_int(font_size, "экран", "размер_шрифта");
    e.add_int(table_font_size, "экран", "размер_шрифта_таблицы");
    e.add_bool(show_adc_values, "экран", "значения_АЦП");

    e.add_int(smoothing, "расчёт", "сглаживание");
    e.add_int(averaging_points, "расчёт", "число_точек_осреднения");
    e.add_double(filter_frequency, "расчёт", "частота_фильтра");
    e.add_int(zero_calc_seconds, "расчёт", "время_расчёта_нуля");
    e.add_double(current_depth, "расчёт", "текущая_глубина");
    e.add_bool(depth_calculation, "расчёт", "расчёт_глубины");
    e.add_bool(calc_result_from_pick, "расчёт", "calc_result_from_pick");
    e.add_bool(demo, "расчёт", "demo");

    e.add_string(well, "основные_настройки", "скважина");
    e.add_string(area, "основные_настройки", "площадь");
    e.add_bool(remote_control, "основные_настройки", "remote_control");
    e.add_string(reg_computer_name, "основные_настройки", "reg_computer_name");
    e.add_int(codes_server_id, "основные_настройки", "codes_server_id");

    e.add_bool(summ_use, "газосумматор", "use");
    e.add_int(summ_present, "газосумматор", "present");
    e.add_bool(summ_show, "газосумматор", "show");
    e.add_bool(summ_show_win, "газосумматор", "show_win");
    e.add_float(summ_coeff, "газосумматор", "coeff");
    e.add_float(summ_null, "газосумматор", "null");
    e.add_double(summ_max10, "газосумматор", "summ_max10");
    e.add_int(gaz_summ_prec, "газосумматор", "gaz_summ_prec");
    e.add_int(win_width, "газосумматор", "win_width");
    e.add_int(win_mashtab, "газосумматор", "win_mashtab");

    e.add_bool(porog_po_summe_type, "порог", "porog_po_summe_type");
    e.add_double(porog_po_summe_value, "порог", "porog_po_summe_value");

    e.add_int(gh_points, "функция", "gh_points");
    e.add_double(gh_koeff, "функция", "gh_koeff");
    e.add_float(correct_gas_seconds, "функция", "correct_gas_seconds");
    e.add_float(correct_gas_k, "функция", "correct_gas_k");

    // Declared last, so the keys above keep their places in files written before it existed.
    e.add_string(reg_scramble_key, "основные_настройки", "reg_scramble_key");
}

// Example: folder "data" gives "data/хроматограф.ini", while "data/" gets no second slash. An
// empty folder gives the bare file name, relative to the working directory.
void Configuration::load_from_folder(const std::string& folder) {
    settings_path = folder;
    if (!settings_path.empty() && settings_path.back() != '/') settings_path += '/';
    settings_path += settings_file_name;
    load(settings_path);
}

// Uses the path of the last load_from_folder; before any such call settings_path is empty.
bool Configuration::save() {
    return ini_options::save(settings_path);
}

// win_width and win_mashtab are set before either load, so they start from 200 and 0 whatever a
// previous call left in them.
void Configuration::startup_load(const std::string& folder) {
    win_width = 200;
    win_mashtab = 0;
    load_from_folder(folder);
    apply_device_defaults();
    // Example: a ПГ-4ДМ file with "скорость" 9600. The defaults set 19200, and this second load
    // puts the file's 9600 back.
    load_from_folder(folder);
}

// Only the three known types reach the max_channels reset at the end; the default branch returns
// first and changes nothing.
void Configuration::apply_device_defaults() {
    switch (device_type) {
        case device_pg4dm:
            // For this type index 6 is the cycle length (see cycle_duration), here 120 s.
            program_times = {2, 23, 30, 35, 55, 70, 120, 0};
            baud_rate = 19200;
            samples_per_second = 8.0f;
            break;
        case device_tiron:
            // For Тирон the cycle length is index 4 (120) and the heating end is index 2 (70).
            program_times = {2, 18, 70, 1, 120, 0, 0, 0};
            baud_rate = 19200;
            samples_per_second = 8.0f;
            break;
        case device_velor:
            // Only Велор also replaces the ADC fields; the other types keep whatever ADC values
            // were loaded.
            program_times = {4, 6, 7, 10, 10, 15, 50, 35};
            baud_rate = 115200;
            samples_per_second = 10.0f;
            adc_bits = 24;
            adc_ranges = 1;
            adc_range_ratio = 1;
            adc_input_voltage = 1.25;
            break;
        default:
            return;
    }
    max_channels = 1;
}

// Each check leaves in-range values untouched. Examples: filter_frequency 0.5 becomes 1.0 and 80
// becomes 50.0; zero_calc_seconds 0 becomes 1 and 20 becomes 15; gaz_summ_prec -3 becomes 0.
void Configuration::apply_dialog_corrections() {
    if (screen_seconds <= 0) screen_seconds = 1;
    if (grid_horizontal < 2) grid_horizontal = 2;
    if (grid_vertical < 2) grid_vertical = 2;
    if (averaging_points < 3) averaging_points = 3;
    if (filter_frequency < 1.0) filter_frequency = 1.0;
    if (filter_frequency > 50.0) filter_frequency = 50.0;
    if (zero_calc_seconds <= 0) zero_calc_seconds = 1;
    if (zero_calc_seconds > 15) zero_calc_seconds = 15;
    if (summ_coeff < 0.0f) summ_coeff = 0.0f;
    if (gaz_summ_prec < 0) gaz_summ_prec = 0;
    if (gaz_summ_prec > 10) gaz_summ_prec = 10;
    // Any value above 2, say 3, goes to 1, while 2 and lower values stay as they are.
    if (max_channels > 2) max_channels = 1;
}

void Configuration::apply_dialog_open_corrections() {
    // Any value other than 0 or 1, such as -1 or 2, goes back to 0.
    if (scr_adc_value_mode != 0 && scr_adc_value_mode != 1) scr_adc_value_mode = 0;
}

// An unknown type reads as 0, and set_cycle_duration ignores it, so the getter and setter always
// address the same slot.
std::int32_t Configuration::cycle_duration() const {
    switch (device_type) {
        case device_pg4dm:
        case device_velor:
            return program_times[6];
        case device_tiron:
            return program_times[4];
        default:
            return 0;
    }
}

void Configuration::set_cycle_duration(std::int32_t seconds) {
    switch (device_type) {
        case device_pg4dm:
        case device_velor:
            program_times[6] = seconds;
            break;
        case device_tiron:
            program_times[4] = seconds;
            break;
        default:
            break;
    }
}

// Every type but Тирон reports 0 and has writes ignored, so callers can use both without checking
// the type.
std::int32_t Configuration::heating_end() const {
    return device_type == device_tiron ? program_times[2] : 0;
}

void Configuration::set_heating_end(std::int32_t seconds) {
    if (device_type == device_tiron) program_times[2] = seconds;
}
