/*
 * Implements the calibration helpers and the run of one calibration line. The free functions
 * average repeated areas while dropping outliers, parse typed numbers, read dilutions and
 * remembered concentrations, and check a ".cal" file completely before any of it reaches the
 * store. EtalonProcedure keeps a working copy of the lines and the degassing coefficient: open()
 * copies them in and commit() copies them out. A run moves through its phases as follows:
 * start_run → begin_repeat → poll() asks for a start → cycle_started → cycle_finished, which
 * either schedules the next repeat or reduces the collected areas to means. finish() always
 * returns the phase to idle and raises run_ended.
 */
#include "calibration/etalon_procedure.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "lib/numstr.h"
#include "lib/result_codes.h"
#include "lib/string_container.h"
#include "lib/sys_exception.h"
#include "settings/ini_file.h"

namespace calib {

// With one or two values nothing is dropped, so {4, 8} gives 6. Empty input gives 0.
double robust_mean(const std::vector<double>& values) {
    const std::size_t n = values.size();
    if (n == 0) return 0;
    if (n == 1) return values[0];
    if (n == 2) return (values[0] + values[1]) / 2;
    std::vector<bool> out(n, false);
    // The first of equal values is the one left out.
    auto extreme = [&](bool largest) {
        std::size_t at = n;
        for (std::size_t i = 0; i < n; ++i) {
            if (out[i]) continue;
            if (at == n || (largest ? values[i] > values[at] : values[i] < values[at])) at = i;
        }
        return at;
    };
    if (n == 3) {
        const double m = (values[0] + values[1] + values[2]) / 3;
        const std::size_t hi = extreme(true), lo = extreme(false);
        // Example {10, 11, 30}: the mean is 17, the high value is 13 away and the low value 7
        // away, so 30 is dropped and the result is 10.5. When the two distances are equal, the
        // smallest value is the one dropped.
        if (std::fabs(values[hi] - m) > std::fabs(values[lo] - m))
            out[hi] = true;
        else
            out[lo] = true;
    } else {
        // Example: 5 values drop one largest and one smallest, leaving 3. 7 values drop two of
        // each, also leaving 3.
        const int rounds = n > 6 ? 2 : 1;
        for (int r = 0; r < rounds; ++r) {
            out[extreme(true)] = true;
            out[extreme(false)] = true;
        }
    }
    double sum = 0;
    int kept = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (!out[i]) {
            sum += values[i];
            ++kept;
        }
    return kept == 0 ? 0 : sum / kept;
}

// Missing areas are removed first, so the rule is chosen by how many are present. Four repeats
// with one missing use the three-value rule.
double robust_mean(const std::vector<std::optional<double>>& values) {
    std::vector<double> present;
    for (const auto& v : values)
        if (v) present.push_back(*v);
    return robust_mean(present);
}

// Leading and trailing whitespace is trimmed, then every character is checked before strtod is
// reached.
std::optional<double> parse_number(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    std::string c(text);
    bool separator = false, digits = false, exponent = false;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const char ch = c[i];
        if (std::isdigit(static_cast<unsigned char>(ch))) {
            digits = true;
        } else if ((ch == ',' || ch == '.') && !separator && !exponent) {
            separator = true;
            c[i] = '.';
        } else if ((ch == '+' || ch == '-') &&
                   (i == 0 || ((c[i - 1] == 'e' || c[i - 1] == 'E') && exponent))) {
        } else if ((ch == 'e' || ch == 'E') && digits && !exponent && i + 1 < c.size()) {
            exponent = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    // The "C" rules: the text holds nothing but a number with a point by now.
    char* end = nullptr;
    const double v = std::strtod(c.c_str(), &end);
    // Catches what the character scan lets through, such as "1e+", where strtod stops at the 'e'.
    // isfinite rejects overflow such as "1e999".
    if (end != c.c_str() + c.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Needs at least three fields. The first and third must be integers other than zero; the second
// field is not checked.
std::optional<Dilution> dilution_of(const std::string& name) {
    lib::StringContainer fields;
    fields.parse_fields(name);
    int n = 0, m = 0;
    if (fields.size() < 3 || !lib::text_to_int(fields.fields()[0], n) ||
        !lib::text_to_int(fields.fields()[2], m) || n == 0 || m == 0)
        return std::nullopt;
    return Dilution{n, m};
}

// Splits on commas and stops after `gases` values or at the last piece. For "1,2,3": gases 2 gives
// two values, gases 5 gives three, and gases 0 gives none.
std::vector<double> remembered_concentrations(const std::string& list, int gases) {
    std::vector<double> values;
    if (list.empty()) return values;
    std::size_t at = 0;
    while (static_cast<int>(values.size()) < gases) {
        const std::size_t comma = list.find(',', at);
        values.push_back(lib::text_to_real(list.substr(at, comma - at)));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return values;
}

// Every check runs before the store is touched. Any early return therefore leaves the store
// exactly as it was.
std::string load_calibration_file(EtalonStorage& store, const std::string& path, int gases) {
    const std::string name = std::filesystem::path(path).filename().string();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return "Файл \"" + name + "\" не найден.";
    const std::string not_calibration = "Файл \"" + name + "\" не является файлом калибровки.";
    const std::string damaged =
        "Файл калибровки \"" + name + "\" повреждён или обрезан. Калибровка не изменена.";
    lib::IniFile ini(path);
    if (!ini.value_exists(EtalonStorage::list_section, "size")) return not_calibration;
    int size = -1;
    if (!lib::text_to_int(ini.read_string(EtalonStorage::list_section, "size", ""), size) ||
        size < 0)
        return damaged;
    for (int k = 1; k <= size; ++k) {
        const std::string key = "item" + std::to_string(k);
        if (!ini.value_exists(EtalonStorage::list_section, key)) return damaged;
        lib::StringContainer fields;
        fields.parse_fields(ini.read_string(EtalonStorage::list_section, key, ""));
        int repeats = 0, points = -1;
        if (fields.size() < 3 || !lib::text_to_int(fields.fields()[1], repeats) ||
            !lib::text_to_int(fields.fields()[2], points) || points < 0)
            return damaged;
        // Each point takes two fields after name, repeats and count. For 2 points the line must
        // have 3 + 4 = 7 fields.
        if (fields.size() != 3 + 2 * static_cast<std::size_t>(points)) return damaged;
        for (std::size_t f = 3; f < fields.size(); ++f)
            if (!parse_number(fields.fields()[f])) return damaged;
        // Checked per item after that item's damage checks. A wrong gas count in an earlier item
        // is reported before damage in a later item.
        if (points != gases)
            return "Файл калибровки \"" + name + "\" составлен для другого списка газов (" +
                   std::to_string(points) + " вместо " + std::to_string(gases) +
                   "). Калибровка не изменена.";
    }
    for (const char* key : {"inter_type", "Date", "deg_koeff"})
        if (!ini.value_exists(EtalonStorage::main_section, key)) return damaged;
    // Reads into a separate storage so that only validated values are copied into `store`. The
    // bound gas count equals each item's point count, so fitting the points after the load changes
    // nothing.
    EtalonStorage loaded;
    loaded.gas_count_source = [gases] { return gases; };
    loaded.load(path);
    // The negated comparison also rejects NaN.
    if (!(loaded.deg_koeff > 0)) return damaged;
    store.replace_lines(loaded.lines);
    store.inter_type = loaded.inter_type;
    store.date = loaded.date;
    store.deg_koeff = loaded.deg_koeff;
    return "";
}

// The indicator is switched off at creation, matching cancel_flag_ starting true. The scoped
// connections disconnect when this object is destroyed.
EtalonProcedure::EtalonProcedure(AnalysisCycles& cycles, const lib::Clock& clock)
    : cycles_(cycles), clock_(clock) {
    cycles_.set_calibration_indicator(false);
    started_connection_ = cycles_.on_cycle_started([this] { cycle_started(); });
    finished_connection_ = cycles_.on_cycle_finished([this](int code) { cycle_finished(code); });
}

EtalonProcedure::~EtalonProcedure() {
    cycles_.set_calibration_indicator(false);
}

void EtalonProcedure::open(const EtalonStorage& store) {
    store.copy_lines(lines_);
    deg_koeff_ = store.deg_koeff;
}

bool EtalonProcedure::set_deg_koeff(double d) {
    // The negated comparison rejects NaN, zero and negative values; isfinite rejects infinity.
    if (!(d > 0) || !std::isfinite(d)) return false;
    deg_koeff_ = d;
    return true;
}

GazEtalLine EtalonProcedure::new_line() const {
    GazEtalLine line;
    line.repeats = 3;
    // A negative gas count yields a line with no points.
    line.points.assign(static_cast<std::size_t>(std::max(cycles_.gas_count(), 0)), {});
    return line;
}

void EtalonProcedure::commit(EtalonStorage& store) const {
    store.replace_lines(lines_);
    store.deg_koeff = deg_koeff_;
}

// Example: area 500, degassing coefficient 2, concentration 5 gives 500 / 2 / 5 = 50. A missing
// gas or a zero concentration gives 0.
double EtalonProcedure::coefficient(int line, int gas) const {
    const GazEtalLine& l = lines_[static_cast<std::size_t>(line)];
    if (gas < 0 || static_cast<std::size_t>(gas) >= l.points.size()) return 0;
    const GazEtalPoint& p = l.points[static_cast<std::size_t>(gas)];
    if (p.concentration == 0) return 0;
    return p.area / deg_koeff_ / p.concentration;
}

std::string EtalonProcedure::concentration_text(int line, int gas) const {
    const GazEtalLine& l = lines_[static_cast<std::size_t>(line)];
    const double c = gas >= 0 && static_cast<std::size_t>(gas) < l.points.size()
                         ? l.points[static_cast<std::size_t>(gas)].concentration
                         : 0.0;
    return lib::real_to_text(c, 6);
}

std::string EtalonProcedure::coefficient_text(int line, int gas) const {
    return lib::real_to_text(coefficient(line, gas), 6);
}

// Works in two passes: edits are collected first and applied only if every cell parsed. Grid rows
// or cells beyond the working lines are ignored.
std::string EtalonProcedure::read_back(const std::vector<std::vector<Cell>>& grid) {
    struct Change {
        int line, gas;
        GazEtalPoint point;
    };
    std::vector<Change> changes;
    for (int k = 0; k < lines_.count() && k < static_cast<int>(grid.size()); ++k) {
        const auto& row = grid[static_cast<std::size_t>(k)];
        const GazEtalLine& l = lines_[static_cast<std::size_t>(k)];
        for (int g = 0; g < static_cast<int>(l.points.size()) && g < static_cast<int>(row.size());
             ++g) {
            const Cell& cell = row[static_cast<std::size_t>(g)];
            // A cell nobody touched keeps the exact value: six decimals on screen would
            // otherwise round every small coefficient into the stored area.
            const bool conc_same = cell.concentration == concentration_text(k, g);
            const bool coef_same = cell.coefficient == coefficient_text(k, g);
            if (conc_same && coef_same) continue;
            const auto c = parse_number(cell.concentration);
            const auto f = parse_number(cell.coefficient);
            const std::string where =
                " (строка " + std::to_string(k + 1) + ", газ " + std::to_string(g + 1) + ")";
            if (!c) return "Концентрация \"" + cell.concentration + "\" не является числом" + where;
            if (!f) return "Коэффициент \"" + cell.coefficient + "\" не является числом" + where;
            // Only the concentration edited: the coefficient stays exactly what it was.
            const double factor = coef_same ? coefficient(k, g) : *f;
            changes.push_back({k, g, {*c, *c * (factor * deg_koeff_)}});
        }
    }
    for (const Change& c : changes)
        lines_[static_cast<std::size_t>(c.line)].points[static_cast<std::size_t>(c.gas)] = c.point;
    return "";
}

std::string EtalonProcedure::run_caption() const {
    if (line_ < 0 || line_ >= lines_.count()) return "";
    return "Разбавление \"" + lines_[static_cast<std::size_t>(line_)].name + "\" попытка №" +
           std::to_string(repeat_) + "    ";
}

// The checks run before any state changes, so a refusal leaves the procedure as it was.
std::string EtalonProcedure::start_run(int line) {
    if (run_going()) return "Калибровка уже идёт.";
    if (line < 0 || line >= lines_.count()) return "Не выбрана концентрация.";
    const GazEtalLine& l = lines_[static_cast<std::size_t>(line)];
    if (l.repeats <= 0) return "Не задано число повторов.";
    if (cycles_.gas_count() > max_run_gases) return text_too_many_gases;
    if (static_cast<int>(l.points.size()) != cycles_.gas_count())
        return "Список газов изменился: откройте калибровку заново.";
    line_ = line;
    repeats_ = l.repeats;
    repeat_ = 0;
    runs_.clear();
    // Turns the calibration indicator on before the first start is asked for.
    set_cancel_flag(false);
    begin_repeat();
    return "";
}

// repeat_ starts at 0, so the first repeat is numbered 1. Calling poll() right away asks for the
// start at once when the controller is idle.
void EtalonProcedure::begin_repeat() {
    ++repeat_;
    phase_ = Phase::start_due;
    repeat_started();
    poll();
}

void EtalonProcedure::poll() {
    switch (phase_) {
        case Phase::idle:
            break;
        case Phase::start_due:
            // An analysis that was going before (another work mode's) is not ours: its mixture
            // may not be the one fed. Ours starts after it.
            if (cycles_.running()) break;
            phase_ = Phase::starting;
            // The 60-second limit counts from the request, not from a start event.
            asked_at_ = clock_.steady();
            try {
                cycles_.start();
            } catch (const SysException& e) {
                // The device's own reason is appended to the message.
                finish(Outcome::failed, std::string(text_start_refused) + "\n" + e.what());
            }
            break;
        case Phase::starting:
            // Fails when the controller is neither running nor waiting to start, or when no start
            // event has arrived within start_limit.
            if ((!cycles_.running() && !cycles_.start_pending()) ||
                clock_.steady() - asked_at_ > start_limit) {
                finish(Outcome::failed, text_start_refused);
            }
            break;
        case Phase::analysing:
            // The analysis ended without its end event: the controller lost the device.
            if (!cycles_.running()) finish(Outcome::failed, text_connection_lost);
            break;
    }
}

void EtalonProcedure::cycle_started() {
    // A start event in any other phase is ignored; it belongs to an analysis that is not part of
    // this run.
    if (phase_ == Phase::starting) phase_ = Phase::analysing;
}

void EtalonProcedure::cycle_finished(int code) {
    // An end event is ignored unless this run's analysis has started, for example the end of an
    // earlier foreign analysis.
    if (phase_ != Phase::analysing) return;
    if (code != rc_ok && code != rc_end_marker) {
        finish(Outcome::failed, text_bad_end);
        return;
    }
    GazEtalLine& l = lines_[static_cast<std::size_t>(line_)];
    std::vector<std::optional<double>> areas;
    for (int g = 0; g < static_cast<int>(l.points.size()); ++g) areas.push_back(cycles_.area(g));
    runs_.push_back(std::move(areas));
    // Example with 3 repeats: the first and second ends schedule the next repeat, and the third
    // end reduces the areas.
    if (repeat_ < repeats_) {
        // The next start is asked from poll(), after every listener has seen this end.
        ++repeat_;
        phase_ = Phase::start_due;
        repeat_started();
        return;
    }
    // Areas are averaged per gas across repeats. A gas with no record in any repeat gets 0.
    for (std::size_t g = 0; g < l.points.size(); ++g) {
        std::vector<std::optional<double>> column;
        for (const auto& run : runs_) column.push_back(run[g]);
        l.points[g].area = robust_mean(column);
    }
    finish(Outcome::stored, "");
}

void EtalonProcedure::cancel() {
    if (!run_going()) return;
    set_cancel_flag(true);
    finish(Outcome::cancelled, text_cancelled);
}

// Sets the flag even when idle, so the device stops being told that a calibration runs.
void EtalonProcedure::close() {
    if (run_going()) cancel();
    set_cancel_flag(true);
}

void EtalonProcedure::finish(Outcome outcome, const std::string& message) {
    // The phase is idle before run_ended fires, so a listener sees run_going() false and may start
    // another run.
    phase_ = Phase::idle;
    runs_.clear();
    run_ended(outcome, message);
}

void EtalonProcedure::set_cancel_flag(bool on) {
    // The indicator is always the inverse of the cancel flag.
    cancel_flag_ = on;
    cycles_.set_calibration_indicator(!on);
}

}  // namespace calib
