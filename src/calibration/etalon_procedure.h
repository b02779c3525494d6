#pragma once
// The calibration procedure without its window: the working copy of the calibration program,
// the run of a line (its repeated analyses through the analysis cycle controller, reduced to
// one robust mean per gas), the coefficients shown to the technician and read back from the
// grid, and the commit into the calibration store. The window only shows it.
//
// A run is driven by the controller's events (an analysis started, an analysis ended) and by
// poll(), which the host calls every few ticks to notice what the controller does not raise an
// event for: a start the device refused, an analysis that never started, a connection lost in
// the middle of an analysis. Nothing here waits. Main thread only.

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calibration/etalon_storage.h"
#include "lib/clock.h"
#include "lib/heavy_vector.h"

namespace calib {

// What a calibration run needs of the analysis cycle controller.
class AnalysisCycles {
public:
    virtual ~AnalysisCycles() = default;
    // Asks for an analysis now; returns at once. Throws SysException when refused at once.
    virtual void start() = 0;
    // A cycle runs, or its start is under way.
    virtual bool running() const = 0;
    // A start is waiting for the link to become free (it will start by itself).
    virtual bool start_pending() const = 0;
    // The ninth value of the device program sent with every start.
    virtual void set_calibration_indicator(bool on) = 0;
    virtual int gas_count() const = 0;
    // The peak area of gas g in the analysis that has just ended; nothing when the analysis
    // has no result record for that gas.
    virtual std::optional<double> area(int gas) const = 0;
    virtual boost::signals2::connection on_cycle_started(std::function<void()> f) = 0;
    // The code of the ended cycle (ResultCodes).
    virtual boost::signals2::connection on_cycle_finished(std::function<void(int)> f) = 0;
};

// A run record holds 2 x 20 + 1 areas (20 gases with their total and relative records): a
// calibration run is refused for a longer gas list.
constexpr int max_run_gases = 20;

// The mean of repeated areas with the outliers left out: of 3, the one farthest from the
// average; of 4 to 6, the largest and the smallest; of 7 or more, the two largest and the two
// smallest. Values that are missing do not take part.
double robust_mean(const std::vector<double>& values);
double robust_mean(const std::vector<std::optional<double>>& values);

// A number typed by the technician: optional sign, digits with at most one decimal separator
// ("," or "."), an optional exponent, blanks around. Nothing for anything else (letters, a
// comma and a point together, an empty cell).
std::optional<double> parse_number(std::string_view text);

// The dilution of a line's name "n / m": both numbers when they are non-zero integers.
struct Dilution {
    int n = 0;
    int m = 0;
};
std::optional<Dilution> dilution_of(const std::string& name);

// Concentrations remembered for a new line ("проценты" of "калибровка"), at most `gases`.
std::vector<double> remembered_concentrations(const std::string& list, int gases);

// Loads a ".cal" file into the store only when it is a whole calibration file for `gases`
// gases: lines, interpolation type, date and degassing coefficient. "" when loaded; otherwise
// the technician's message, and the store is as it was.
std::string load_calibration_file(EtalonStorage& store, const std::string& path, int gases);

class EtalonProcedure {
public:
    enum class Outcome { stored, cancelled, failed };

    static constexpr const char* text_too_many_gases =
        "Калибровка возможна не более чем для 20 газов. Уменьшите список газов.";
    static constexpr const char* text_start_refused =
        "Калибровка прервана: анализ не запустился. Результат по этой концентрации не сохранён.";
    static constexpr const char* text_connection_lost =
        "Калибровка прервана: потеряна связь с хроматографом. Результат по этой концентрации "
        "не сохранён.";
    static constexpr const char* text_bad_end =
        "Калибровка прервана: анализ завершился с ошибкой связи. Результат по этой "
        "концентрации не сохранён.";
    static constexpr const char* text_cancelled =
        "Калибровка прервана оператором. Результат по этой концентрации не сохранён.";
    // An analysis that has not started after this long never will.
    static constexpr std::chrono::seconds start_limit{60};

    EtalonProcedure(AnalysisCycles& cycles, const lib::Clock& clock = lib::system_clock());
    ~EtalonProcedure();
    EtalonProcedure(const EtalonProcedure&) = delete;
    EtalonProcedure& operator=(const EtalonProcedure&) = delete;

    // --- the working calibration ---
    // The working lines and degassing coefficient become the store's.
    void open(const EtalonStorage& store);
    lib::heavy_vector<GazEtalLine>& lines() { return lines_; }
    const lib::heavy_vector<GazEtalLine>& lines() const { return lines_; }
    double deg_koeff() const { return deg_koeff_; }
    // False (nothing changes) for a value that is not above 0.
    bool set_deg_koeff(double d);
    // A new line: no name, 3 repeats, one (0, 0) point per gas.
    GazEtalLine new_line() const;
    // The store's lines and degassing coefficient become the working ones.
    void commit(EtalonStorage& store) const;

    // Shown in the result grid: (area / degassing coefficient) / concentration, 0 without a
    // concentration.
    double coefficient(int line, int gas) const;
    std::string concentration_text(int line, int gas) const;  // 6 decimals
    std::string coefficient_text(int line, int gas) const;    // 6 decimals
    // The grid read back: a cell still showing what concentration_text/coefficient_text gave
    // keeps the exact value; an edited one sets the concentration, and the area as
    // concentration x coefficient x degassing coefficient. Returns the first bad cell's message
    // ("" when all were numbers); nothing changes unless all were.
    struct Cell {
        std::string concentration, coefficient;
    };
    std::string read_back(const std::vector<std::vector<Cell>>& grid);

    // --- the run ---
    // Starts the run of line k. "" when it started; otherwise why not (nothing changes).
    std::string start_run(int line);
    // The technician's "Отмена": the run ends now and stores nothing.
    void cancel();
    // The window closes: no run can be going (the window refuses to close during one); the
    // device is no longer told that a calibration runs.
    void close();
    // Notices starts that failed, analyses that never started and lost connections.
    void poll();

    bool run_going() const { return phase_ != Phase::idle; }
    int run_line() const { return line_; }
    int repeat() const { return repeat_; }
    // The calibration indicator: from the start of a run until it is cancelled or the window
    // closed.
    bool indicator() const { return !cancel_flag_; }
    // The caption of the running repeat: Разбавление "1 / 10" попытка №2
    std::string run_caption() const;

    // --- events ---
    // A repeat began (its caption changed).
    boost::signals2::signal<void()> repeat_started;
    // The run ended: with the line's areas stored in the working lines, cancelled, or failed
    // (the message says why).
    boost::signals2::signal<void(Outcome, const std::string&)> run_ended;

private:
    enum class Phase { idle, start_due, starting, analysing };

    void begin_repeat();
    void cycle_started();
    void cycle_finished(int code);
    void finish(Outcome outcome, const std::string& message);
    void set_cancel_flag(bool on);

    AnalysisCycles& cycles_;
    const lib::Clock& clock_;
    lib::heavy_vector<GazEtalLine> lines_;
    double deg_koeff_ = 1.0;
    // Set at creation, cleared at the start of a run, set by a cancel or the close.
    bool cancel_flag_ = true;

    Phase phase_ = Phase::idle;
    int line_ = -1;
    int repeat_ = 0;
    int repeats_ = 0;
    lib::Clock::steady_time asked_at_{};
    // The areas of each finished repeat, one per gas; missing when the analysis had no record.
    std::vector<std::vector<std::optional<double>>> runs_;

    boost::signals2::scoped_connection started_connection_;
    boost::signals2::scoped_connection finished_connection_;
};

}  // namespace calib
