#pragma once
// The calibration: for every calibration mixture (a line) and every gas, the known
// concentration and the averaged measured peak area. Kept in "calibr.ini" and, in the same
// format, in operator-chosen ".cal" files.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lib/heavy_vector.h"
#include "settings/ini_options.h"
#include "settings/ini_serial_data.h"

class LogBase;

struct GazEtalPoint {
    double concentration = 0;  // percent, dilution already applied
    double area = 0;           // averaged measured peak area

    friend bool operator==(const GazEtalPoint&, const GazEtalPoint&) = default;
};

// One calibration mixture.
class GazEtalLine : public lib::IniSerialItem {
public:
    // The dilution, e.g. "1 / 10"; empty when the mixture was not diluted.
    std::string name;
    std::int32_t repeats = 3;  // analyses per calibration run
    // One point per gas, in the order of the gas list.
    std::vector<GazEtalPoint> points;

    // name, repeats, number of points, then concentration and area of each point.
    void to_text(std::string& out) const override;
    void from_text(const std::string& text) override;

    // More points than this in a damaged file are not believed.
    static constexpr int max_points = 100000;
};

class EtalonStorage : public lib::IniSerialData, public lib::ini_options {
public:
    static constexpr const char* file_name_default = "calibr.ini";
    static constexpr const char* list_section = "calibration";
    static constexpr const char* main_section = "main";

    EtalonStorage();
    EtalonStorage(const EtalonStorage&) = delete;
    EtalonStorage& operator=(const EtalonStorage&) = delete;

    lib::heavy_vector<GazEtalLine> lines;
    // 1: piecewise linear through the origin; anything else: the polynomial through the
    // points (with two or more lines).
    std::int32_t inter_type = 1;
    double date;             // day-count date-time; kept as loaded, 01.01.2000 by default
    double deg_koeff = 1.0;  // degassing coefficient applied to measured areas
    // Number of gases; bound by the controller to the gas list.
    std::function<int()> gas_count_source;

    // The list (section "calibration"), then the three "main" keys, from one file. A file
    // without the list's "size" leaves the lines as they are.
    void load(const std::string& file);
    // The list (its section rewritten), then the "main" keys, as one replacement of the
    // file. False when the file could not be written.
    bool save(const std::string& file);

    int line_count() const { return lines.count(); }
    // Throws std::runtime_error("heavy_vector<T>::check_item_index") out of range.
    GazEtalLine& line(int index) { return lines[static_cast<std::size_t>(index)]; }
    const GazEtalLine& line(int index) const { return lines[static_cast<std::size_t>(index)]; }
    void resize(int n);
    // The lines become a copy of the given ones (a calibration is committed).
    void replace_lines(const lib::heavy_vector<GazEtalLine>& from);
    // The current lines copied out (a calibration starts from them).
    void copy_lines(lib::heavy_vector<GazEtalLine>& to) const;

    // Every line gets exactly one point per gas: missing ones are (0, 0), extra ones are
    // dropped. Points follow gases by position only. Without a bound gas count, nothing.
    void fit_points();

    // Concentration, percent, of gas g for a measured area (see the .cpp).
    double concentration(int g, double area, LogBase* trace = nullptr) const;

    // lib::IniSerialData
    int item_count() const override { return line_count(); }
    lib::IniSerialItem* item_at(int index) override {
        return index >= 0 && index < line_count() ? &line(index) : nullptr;
    }
    // A calibration holds a few mixtures; a damaged file that announces thousands of lines would
    // make every concentration of the polynomial fit take seconds on the main thread.
    static constexpr int max_lines = 1000;
    void resize_items(int n) override { resize(n < max_lines ? n : max_lines); }
    // Both bases' hook: after the list is read the points are fitted (doing it again after
    // the "main" keys is harmless).
    void after_load(lib::IniFile& ini) override;
    void after_save(lib::IniFile& ini) override;

    // lib::ini_options
    void declare_options(lib::ini_options_elements& e) override;
};
