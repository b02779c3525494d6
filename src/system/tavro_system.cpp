#include "system/tavro_system.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "lib/atomic_file.h"
#include "lib/backoff.h"
#include "lib/datetime.h"
#include "lib/sys_exception.h"
#include "link/device_protocol.h"
#include "records/andi_file.h"
#include "settings/configuration.h"
#include "settings/ini_file.h"

namespace {

const char* const mode_texts[] = {"Ручной режим",     "Временной режим",  "Непрерывный режим",
                                  "По метке глубины", "По газосумматору", "От основного хром"};

long long whole_seconds(double date_time) {
    return static_cast<long long>(std::floor(date_time * 86400.0 + 1e-6));
}

}  // namespace

TavroSystem::TavroSystem(Configuration& config, const std::string& mailslot_path,
                         std::uint16_t station_port, const lib::Clock& clock)
    : clock_(clock),
      config_(config),
      link_(config, lock_, calls_, clock_),
      calculation_(link_, gases_, config, lock_, clock_),
      remote_(mailslot_path),
      station_client_(station_port) {
    // The peer's mailslot lives in the same folder as ours.
    if (!mailslot_path.empty())
        mailslot_folder_ = std::filesystem::path(mailslot_path).parent_path().string();
    // 1. Concentrations come from the calibration.
    calculation_.concentration_function = [this](int g, double area, LogBase* trace) {
        return etalons_.concentration(g, area, trace);
    };
    // 2. The calibration has one point per registered gas.
    etalons_.gas_count_source = [this] { return gases_.count(); };
    // 3. The calculated results go to the results table, the result sender and the daily
    //    text records, in this order: a result is in the table before anything else can fail.
    calculation_.calculated.connect(
        [this](const std::vector<CalculatedGaz>& r, float depth) { grid_.add_row(r, depth); });
    calculation_.calculated.connect(
        [this](const std::vector<CalculatedGaz>& r, float) { sender_.send_results(r); });
    calculation_.calculated.connect([this](const std::vector<CalculatedGaz>& r, float depth) {
        text_file_.append_results(r, depth, save_science_values);
    });
    //    The rig's data systems get them over WITS0 when a road is on (queued, never waited for).
    calculation_.calculated.connect([this](const std::vector<CalculatedGaz>& r, float depth) {
        wits0_.send_analysis(r, depth, lib::to_time_t(clock_.now()));
    });
    // 4. A changed gas list refits the calibration points, and the next daily line gets a new
    //    header.
    gases_.changed.connect([this] { etalons_.fit_points(); });
    gases_.changed.connect([this] { text_file_.mark_header_pending(); });
    gases_.changed.connect([this] { windows_changed(); });
    // 4a. Another program cut the results table: the table shows what is left, the journal
    //     says what happened.
    grid_.table.shortened.connect([this](int had, int has) {
        error_reported("Таблица результатов " + grid_.table.file_name() +
                       " укорочена другой программой: записей было " + std::to_string(had) +
                       ", осталось " + std::to_string(has));
    });
    // 5. A normally ended analysis is saved as a file when "save_science_values" is on.
    cycle_finished.connect([this](ResultCodes code) {
        if (rzg_saver_.save(code, save_science_values).empty() && !rzg_saver_.last_error().empty())
            error_reported(rzg_saver_.last_error());
        save_andi(code);
    });

    station_total_gas = [this] { return station_client_.query(station_total_gas_name); };

    link_.summ().wire([this] { return current_depth(); },
                      [this](double value) { send_total_gas(value); });

    link_.set_start_time = [this](double t) { calculation_.set_start_time(t); };
    link_.continuous_mode = [this] { return work_mode == mode_continuous; };
    link_.analyzer_missing.connect([this] { analyzer_missing(); });
}

TavroSystem::~TavroSystem() {
    // The acquisition uses the calculation and the lock: it ends before they go.
    link_.stop();
}

void TavroSystem::send_total_gas(double value) {
    sender_.send_total_gas(value);
    wits0_.send_total_gas(value);
}

void TavroSystem::save_andi(ResultCodes code) {
    if (!save_andi_files || (code != rc_ok && code != rc_end_marker)) return;
    if (calculation_.results().empty() || view_.points().empty()) return;
    // The values in gas order, as the view's marks.
    std::vector<andi::GasResult> values;
    for (int g = 0; g < gases_.count(); ++g) {
        andi::GasResult v;
        if (const CalculatedGaz* r = calculation_.absolute_record(g))
            v = {r->concentration, r->area, r->peak_value};
        values.push_back(v);
    }
    std::vector<andi::Run> runs;
    const std::time_t started = lib::to_time_t(calculation_.start_time());
    for (int ch : andi::channels_in_use(view_)) {
        runs.push_back(andi::make_run(view_, values, ch, config_.samples_per_second, started));
        runs.back().method_name = "канал АЦП " + std::to_string(ch + 1);
    }
    const double when = clock_.now();
    const std::string folder =
        folder_ + rzg_folder_name + "/" + lib::format_date_time("%Y-%m-%d", when) + "/";
    const std::string stem = lib::format_date_time("%H-%M", when);
    andi_writer_.post([this, runs = std::move(runs), folder, stem]() mutable {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        // The first free name of the minute, as the saved chromatograms are named.
        std::string name = stem;
        for (int k = 2; std::filesystem::exists(folder + name + ".cdf"); ++k)
            name = stem + "-" + std::to_string(k);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const std::string path = folder + name + (i == 0 ? "" : "_2") + ".cdf";
            runs[i].sample_name = name;
            std::string failed = andi::write_file(path, runs[i]);
            if (!failed.empty())
                calls_.call([this, failed = std::move(failed)] { error_reported(failed); });
        }
    });
}

void TavroSystem::declare_options(lib::ini_options_elements& e) {
    e.add_bool(save_all_values, section_name, "save_all_values");
    e.add_bool(save_science_values, section_name, "save_science_values");
    e.add_bool(save_andi_files, section_name, "save_andi_files");
    e.add_pod(&work_mode, sizeof work_mode, section_name, "work_mode");
    e.add_int(time_mode_period, section_name, "time_mode_period");
    e.add_int(max_depth_counter, section_name, "max_depth_counter");
}

void TavroSystem::set_folder(const std::string& folder) {
    folder_ = folder;
    calibration_file_ = folder + calibration_file_name;
    history_file_ = folder + history_file_name;
    settings_file_ = folder + Configuration::settings_file_name;
    text_folder_ = folder + text_folder_name;
    text_file_.set_folder(text_folder_);
    rzg_saver_.set_folder(folder);
    sender_.set_folders(folder, mailslot_folder_);
    link_.set_folder(folder);
    calculation_.set_folder(folder);
}

void TavroSystem::load_all() {
    // A run killed while it replaced a file leaves its temporary file behind.
    lib::remove_stale_temporaries(folder_);
    rzg_saver_.remove_stale_temporaries();
    // The gas list before the calibration: the calibration's points are fitted to the number
    // of gases as it is read, and fitted to the six defaults they would lose every gas beyond
    // the sixth (its results 0, its points gone from the file at the next save).
    gases_.load(settings_file_);
    etalons_.load(calibration_file_);
    const std::string history_problem = history_.load(history_file_);
    if (!history_problem.empty()) load_problems_.push_back(history_problem);
    lib::ini_options::load(settings_file_);
    wits0_options_.load(settings_file_);
    mode_changed();
}

namespace {

std::string damage_text(const lib::IniFile::DamageReport& r) {
    return "Файл " + r.path + " повреждён (" + r.reason + "): " +
           (r.kept.empty()
                ? "сохранить его под другим именем не удалось, он не перезаписывается"
                : "он сохранён как " + r.kept + ", недостающие настройки взяты по умолчанию");
}

}  // namespace

std::vector<std::string> TavroSystem::take_load_problems() {
    for (const lib::IniFile::DamageReport& r : lib::IniFile::take_damage_reports())
        load_problems_.push_back(damage_text(r));
    return std::exchange(load_problems_, {});
}

bool TavroSystem::save_all() {
    bool ok = etalons_.save(calibration_file_);
    ok = history_.save(history_file_) && ok;
    ok = gases_.save(settings_file_) && ok;
    ok = lib::ini_options::save(settings_file_) && ok;
    ok = wits0_options_.save(settings_file_) && ok;
    for (const std::string& text : take_load_problems()) error_reported(text);
    return ok;
}

void TavroSystem::tick() {
    if (state_ == 0)
        running_step();
    else
        ready_step();
    remote_poll();
    remote_poll();
    seconds_counter();
}

void TavroSystem::running_step() {
    if (awaiting_start_) {
        // The handshake runs on the link's thread; its outcome is in once the link says so.
        if (link_.starting()) return;
        awaiting_start_ = false;
        if (link_.start_failed())
            start_refused();  // throws the operator's message
        else
            start_accepted();
        return;
    }
    if (!link_.idle()) {
        // Warm-up cycles and the entry cycles of a depth-mark series are never calculated.
        if (calculating_cycle()) calculation_.calculate(current_depth_, save_all_values);
        return;
    }
    const ResultCodes code = link_.link_status();
    if (code == rc_ok || code == rc_end_marker) {
        // The last points and the end of the run may reach the main thread together, after the
        // last tick that saw the run going: calculate once more, so that the gases whose windows
        // end late are not lost.
        if (calculating_cycle()) calculation_.calculate(current_depth_, save_all_values);
        // The view gets the last points first: without a window nobody else brings it up to
        // date, and the history and the saved chromatogram take the whole run from it.
        link_.copy_to_view(view_.points());
        view_.update_marks(&calculation_, gases_, config_.samples_per_second);
        history_.add_analysis(view_.points());
        link_.floor = calculation_.zero_levels();
        if (warmup_left_ != 0) --warmup_left_;
        if (depth_cycles_left_ != 0) --depth_cycles_left_;
    } else if (code == rc_timeout) {
        state_ = 1;
        throw SysException(text_lost_connection);
    } else if (code == rc_foreign_frames) {
        state_ = 1;
        throw SysException(std::string(text_foreign_frames_prefix) +
                           std::to_string(config_.device_type) + text_foreign_frames_suffix);
    }
    state_ = 1;
    cycle_finished(code);
}

bool TavroSystem::automatic_start_waits() {
    if (retry_ticks_ == 0) return false;
    if (work_mode != retry_mode_) {
        // The operator (or the registration software) chose another mode: try it now.
        retry_ticks_ = 0;
        start_failures_ = 0;
        return false;
    }
    --retry_ticks_;
    return true;
}

void TavroSystem::ready_step() {
    const bool waits = automatic_start_waits();
    if (warmup_left_ != 0) {
        if (!waits) warmup_cycle();
        return;
    }
    if (!waits) {
        switch (work_mode) {
            case mode_timed:
                if (seconds_since_start_ > time_mode_period) {
                    seconds_since_start_ = 0;
                    ask_start();
                    return;
                }
                break;
            case mode_continuous:
                ask_start();
                return;
            case mode_depth_mark:
                if (depth_cycles_left_ != 0) {
                    ask_start();
                    return;
                }
                break;
            case mode_total_gas: {
                bool have = false;
                double reading = 0;
                if (config_.summ_use && !config_.porog_po_summe_type &&
                    (config_.device_type == device_tiron || config_.device_type == device_pg4dm)) {
                    reading = link_.summ().summ_value();
                    have = true;
                } else if (config_.porog_po_summe_type) {
                    reading = station_total_gas ? station_total_gas() : 0.0;
                    have = true;
                }
                if (have && static_cast<float>(reading) > config_.porog_po_summe_value) ask_start();
                break;
            }
            default:
                break;
        }
    }
    if (state_ == 1 && link_.idle()) {
        if (pending_start_) {
            if (!waits) ask_start();
        } else if (config_.device_type == device_tiron && config_.summ_use) {
            // A type-1 device reads its built-in total-gas analyzer whenever no analysis runs; a
            // port that cannot be opened is tried again after a pause.
            if (summator_asked_) {
                summator_asked_ = false;
                if (link_.start_failed()) {
                    ++summator_failures_;
                    summator_wait_ =
                        lib::backoff_pause(summator_failures_, first_retry_ticks, max_retry_ticks);
                } else {
                    summator_failures_ = 0;
                }
            }
            if (summator_wait_ > 0) {
                --summator_wait_;
                return;
            }
            link_.set_port(config_.port_name, config_.baud_rate, config_.parity, config_.stop_bits);
            summator_asked_ = link_.start_summator();
        }
    }
}

void TavroSystem::warmup_cycle() {
    const std::int32_t duration = config_.cycle_duration();
    const std::int32_t heating = config_.heating_end();
    if (warmup_left_ == 1) {
        config_.set_heating_end(70);
        config_.set_cycle_duration(120);
    } else {
        config_.set_heating_end(63);
        config_.set_cycle_duration(65);
    }
    const auto restore = [&] {
        config_.set_heating_end(heating);
        config_.set_cycle_duration(duration);
    };
    // The link copies the program when the start is asked, so it is restored at once.
    try {
        ask_start();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void TavroSystem::start_cycle() {
    start_failures_ = 0;
    retry_ticks_ = 0;
    ask_start();
}

void TavroSystem::start_from_main() {
    if (retry_ticks_ > 0 && work_mode == retry_mode_) return;
    ask_start();
}

void TavroSystem::ask_start() {
    pending_start_ = false;
    summator_asked_ = false;
    if (state_ == 0) return;
    if (!link_.idle()) {
        pending_start_ = true;
        return;
    }
    open_and_start();
    state_ = 0;
    seconds_since_start_ = 0;
}

void TavroSystem::open_and_start() {
    link_.program = devproto::make_program(config_, calibration_running);
    link_.set_port(config_.port_name, config_.baud_rate, config_.parity, config_.stop_bits);
    // Returns at once; false only when a run is going, which the caller has ruled out.
    awaiting_start_ = link_.start_analysis();
}

void TavroSystem::start_accepted() {
    start_failures_ = 0;
    retry_ticks_ = 0;
    gases_.reset_working_windows();
    windows_changed();
    view_.set_message("");
    view_.clear_points();
    calculation_.reset();
    seconds_since_start_ = 0;
    cycle_started();
}

void TavroSystem::start_refused() {
    state_ = 1;
    ++start_failures_;
    retry_ticks_ = lib::backoff_pause(start_failures_, first_retry_ticks, max_retry_ticks);
    retry_mode_ = work_mode;
    switch (link_.link_status()) {
        case rc_timeout:
            throw SysException(text_no_answer);
        case rc_port_error:
            throw SysException(std::string(text_port_prefix) + link_.port().name +
                               text_port_suffix);
        default:
            gases_.reset_working_windows();
            break;
    }
}

void TavroSystem::start_warmup() {
    if (state_ != 1) {
        information(caption_message, text_warmup_refused);
        return;
    }
    warmup_left_ = 3;
}

void TavroSystem::set_work_mode(std::int32_t mode) {
    if (mode == mode_total_gas && !config_.summ_use && !config_.porog_po_summe_type)
        mode = mode_manual;
    work_mode = mode;
    mode_changed();
}

std::string TavroSystem::mode_text() const {
    if (warmup_left_ != 0) return "Прогрев колонок " + std::to_string(4 - warmup_left_) + " из 3";
    if (depth_cycles_left_ >= 2) return "Вход в режим #" + std::to_string(depth_cycles_left_ - 1);
    if (work_mode >= 0 && work_mode <= 5) return mode_texts[work_mode];
    return "";
}

float TavroSystem::current_depth() const {
    return static_cast<float>(std::trunc(100.0 * current_depth_) * 0.01);
}

void TavroSystem::start_depth_series() {
    depth_cycles_left_ = max_depth_counter + 1;
    start_cycle();
}

void TavroSystem::remote_poll() {
    if (!config_.remote_control ||
        (config_.master_window_handle != 0 && work_mode == mode_from_main)) {
        current_depth_ = 0;
        return;
    }
    if (remote_.remote_time_period() != -1) time_mode_period = remote_.remote_time_period();
    const int command = remote_.poll_command();
    const long long now = whole_seconds(clock_.now());
    if (command != 0 && remote_.remote_depth() > 1.0f) {
        current_depth_ = remote_.remote_depth();
        depth_stamp_ = now;
    }
    if (command == 0 && now - depth_stamp_ >= 10) current_depth_ = 0;
    if (command == 1 && work_mode == mode_depth_mark && state_ == 1) start_depth_series();
    if (command == 2 && work_mode != mode_from_main) set_work_mode(remote_.remote_mode());
}

void TavroSystem::seconds_counter() {
    const int second = lib::decode_date_time(clock_.now()).second;
    if (work_mode == mode_timed && second != last_second_) {
        last_second_ = second;
        ++seconds_since_start_;
    }
}

void TavroSystem::analyzer_missing() {
    // The built-in analyzer of a type-1 device did not show up: stop using it.
    config_.summ_use = false;
    if (work_mode == mode_total_gas) set_work_mode(mode_manual);
    config_.save();
    mode_changed();
    // The last (final) value tells the operator and hides the analyzer's panels.
    link_.summ().add_summ_value(0, true);
}

bool TavroSystem::stop_for_exit() {
    const bool was_running = state_ == 0;
    // Cuts a handshake short as well: the device's answer is no longer awaited.
    link_.stop();
    state_ = 1;
    pending_start_ = false;
    awaiting_start_ = false;
    return was_running;
}
