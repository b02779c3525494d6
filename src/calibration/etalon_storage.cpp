#include "calibration/etalon_storage.h"

#include <algorithm>

#include "lib/datetime.h"
#include "lib/string_container.h"
#include "processing/interpolation.h"
#include "settings/ini_file.h"

void GazEtalLine::to_text(std::string& out) const {
    lib::StringContainer fields;
    fields.add_field(name);
    fields.add_field(static_cast<int>(repeats));
    fields.add_field(static_cast<int>(points.size()));
    for (const GazEtalPoint& p : points) {
        fields.add_field(p.concentration);
        fields.add_field(p.area);
    }
    out = fields.join_fields();
}

void GazEtalLine::from_text(const std::string& text) {
    lib::StringContainer fields;
    fields.parse_fields(text);
    name = fields.next_text();
    repeats = fields.next_int(-1, 0);
    int k = std::clamp(fields.next_int(-1, 0), 0, max_points);
    points.assign(static_cast<std::size_t>(k), GazEtalPoint{});
    for (GazEtalPoint& p : points) {
        p.concentration = fields.next_real();
        p.area = fields.next_real();
    }
}

EtalonStorage::EtalonStorage()
    : lib::IniSerialData(list_section), date(lib::encode_date(2000, 1, 1)) {}

void EtalonStorage::load(const std::string& file) {
    file_name = file;
    lib::IniFile ini(file);
    lib::IniSerialData::load(ini);
    lib::ini_options::load(ini);
}

bool EtalonStorage::save(const std::string& file) {
    file_name = file;
    lib::IniFile ini(file);
    unsigned failures = ini.failure_count();
    bool ok = true;
    {
        // One rewrite of the file: a crash never leaves the lines without their keys.
        lib::IniFile::UpdateScope scope(ini);
        ok = lib::IniSerialData::save(ini) && ok;
        ok = lib::ini_options::save(ini) && ok;
    }
    return ok && ini.failure_count() == failures;
}

void EtalonStorage::resize(int n) {
    if (n < 0) n = 0;
    while (line_count() > n) lines.erase(lines.size() - 1);
    while (line_count() < n) lines.emplace_back();
}

void EtalonStorage::replace_lines(const lib::heavy_vector<GazEtalLine>& from) {
    if (&from == &lines) return;
    lines = from;
}

void EtalonStorage::copy_lines(lib::heavy_vector<GazEtalLine>& to) const {
    if (&to == &lines) return;
    to = lines;
}

void EtalonStorage::fit_points() {
    if (!gas_count_source) return;
    int n = std::max(gas_count_source(), 0);
    for (GazEtalLine& l : lines) l.points.resize(static_cast<std::size_t>(n));
}

void EtalonStorage::after_load(lib::IniFile&) {
    fit_points();
}

void EtalonStorage::after_save(lib::IniFile&) {}

void EtalonStorage::declare_options(lib::ini_options_elements& e) {
    e.add_pod(&inter_type, sizeof inter_type, main_section, "inter_type");
    e.add_pod(&date, sizeof date, main_section, "Date");
    e.add_double(deg_koeff, main_section, "deg_koeff");
}

// Areas are scaled by the degassing coefficient, then read off the calibration curve of the
// gas: broken line through the origin and every line's point (one line, or type 1), or the
// polynomial through the points alone. Beyond the calibrated range the curve is extended;
// only the calculation's clamps bound the result.
double EtalonStorage::concentration(int g, double area, LogBase* trace) const {
    const double x = area * deg_koeff;
    const int count = line_count();
    if (count == 0) return 0;
    // A line that has no point for the gas (lines not fitted to the list yet) counts as a
    // mixture without that gas, the same as the point fitting would make it.
    auto point = [&](int k) {
        const GazEtalLine& l = line(k);
        if (g < 0 || static_cast<std::size_t>(g) >= l.points.size()) return GazEtalPoint{};
        return l.points[static_cast<std::size_t>(g)];
    };
    if (inter_type == 1 || count == 1) {
        Interpolation in(count + 1);
        in.set_point(0, 0, 0);
        for (int k = 0; k < count; ++k) in.set_point(k + 1, point(k).area, point(k).concentration);
        return in.linear_value(x, trace);
    }
    Interpolation in(count);
    for (int k = 0; k < count; ++k) in.set_point(k, point(k).area, point(k).concentration);
    return in.polynomial_value(x);
}
