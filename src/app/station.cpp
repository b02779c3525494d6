#include "app/station.h"

#include <unistd.h>
#include <exception>
#include <filesystem>
#include <ostream>

#include "app/demo_preset.h"
#include "app/headless.h"
#include "app/role_config.h"
#include "lib/beep.h"
#include "lib/sys_exception.h"
#include "platform/folders.h"
#include "platform/mailslot.h"
#include "settings/ini_file.h"
#include "station/remote_control.h"
#include "station/station_client.h"
#include "summ/summ_thread.h"
#include "summ/total_gas_part.h"

namespace app {

namespace fs = std::filesystem;

namespace {

std::string mailslot_path(const StationOptions& options) {
    return options.mailslots.empty() ? std::string()
                                     : options.mailslots + "/" + RemoteControl::mailslot_name;
}

}  // namespace

StationOptions station_options(std::string_view command_line, const RoleDecision& role,
                               const std::string& runtime, std::ostream& errors) {
    StationOptions options;
    options.program_folder = platform::program_folder();
    options.handle = ::getpid();
    options.runtime = runtime;
    options.role = role;
    options.preset_demo = parse_headless_options(command_line).preset_demo;
    options.ports = station::sender_settings_from_environment();
    options.station_port = station::station_port_from_environment();
    try {
        options.mailslots = platform::mailslot_folder();
    } catch (const std::exception& e) {
        // Remote commands then wait, and the mailslot road of the results is left out.
        errors << "tavro: " << e.what() << ": команды станции не принимаются\n";
    }
    return options;
}

Station::Station(StationOptions options, std::ostream& errors)
    : options_(std::move(options)),
      errors_(errors),
      clock_(options_.clock != nullptr ? *options_.clock : lib::system_clock()),
      system_(config_, mailslot_path(options_), options_.station_port, clock_) {
    if (options_.role) apply_role(*options_.role, options_.program_folder, config_);
    if (!system_.remote().is_open() && config_.remote_control && !options_.mailslots.empty())
        errors_ << "tavro: почтовый ящик команд станции занят другой программой или недоступен\n";

    information_ =
        system_.information.connect([this](const std::string& caption, const std::string& text) {
            if (ui_ != nullptr) ui_->inform(caption, text);
        });
    error_reported_ = system_.error_reported.connect([this](const std::string& text) {
        journal_.add_journal_entry(text);
        errors_ << "tavro: " << text << '\n';
    });
    mode_changed_ = system_.mode_changed.connect([this] {
        if (ui_ != nullptr) ui_->mode_changed();
    });
    // The marks follow the gases' windows.
    windows_changed_ = system_.windows_changed.connect([this] { update_view(); });
    summ_missing_ = system_.link().summ().analyzer_missing.connect(
        [this](const std::string& caption, const std::string& text) {
            if (ui_ == nullptr) return;
            ui_->error(caption, text);
            ui_->visibility_changed();
        });
    slave_start_ = system_.link().slave_start_due.connect([this](std::int64_t slave) {
        if (!options_.runtime.empty())
            platform::post_instance_message(options_.runtime, slave,
                                            {platform::WM_SLAVE_START, 0, 0});
    });
}

Station::~Station() {
    ui_ = nullptr;
    // Whatever the workers still post is dropped with the queue; none of it may run now.
    if (started_) startup_.close_journal();
}

void Station::start() {
    const std::string& folder = options_.program_folder;
    startup_.enter_folder(folder);
    const bool new_station = !fs::exists(fs::path(folder) / Configuration::settings_file_name);
    system_.set_folder(startup_.folder());
    system_.load_all();
    startup_.load_configuration();
    // A new station made for showing the program: demonstration, analyses one after another.
    if (new_station && options_.preset_demo) apply_demo_preset(config_, system_, errors_);
    startup_.open_journal();
    started_ = true;
    // Files that could not be read: the journal keeps it, the operator is told once.
    for (const std::string& text : system_.take_load_problems()) {
        journal_.add_journal_entry(text);
        if (ui_ != nullptr)
            ui_->error("Повреждённый файл", text);
        else
            errors_ << "tavro: " << text << '\n';
    }
    startup_.create_data_folder();
    publish_settings();
    parts_.start(startup_.data_folder(), options_.ports, errors_, options_.start_reader);
    startup_.publish_handle(options_.handle);
    if (!options_.runtime.empty()) {
        try {
            socket_.emplace(options_.runtime, options_.handle);
        } catch (const std::exception& e) {
            errors_ << "tavro: " << e.what() << ": сообщения других экземпляров не принимаются\n";
        }
    }
    system_.view().set_capacity(
        static_cast<int>(config_.screen_seconds * config_.samples_per_second));
    // A slave announces itself, so that the main instance can start its analyses.
    announce_to_master();
}

void Station::publish_settings() {
    parts_.reader().update_settings(SummReaderSettings::from(config_));
    system_.sender().set_identity(station::SenderIdentity::from(config_));
    system_.station_client().set_host(config_.reg_computer_name);
    system_.publish_wits0();
    // The total-gas part's settings go with each run, as the link takes its own.
}

Station::RunValues Station::RunValues::of(const Configuration& c) {
    return {c.device_type, c.samples_per_second, c.adc_bits, c.adc_ranges, c.adc_range_ratio,
            c.adc_input_voltage};
}

void Station::RunValues::apply_to(Configuration& c) const {
    c.device_type = static_cast<DeviceType>(device_type);
    c.samples_per_second = samples_per_second;
    c.adc_bits = adc_bits;
    c.adc_ranges = adc_ranges;
    c.adc_range_ratio = adc_range_ratio;
    c.adc_input_voltage = adc_input_voltage;
}

bool Station::save_settings() {
    lib::IniFile ini(config_.settings_path);
    {
        lib::IniFile::UpdateScope one_rewrite(ini);
        // The gas list erases its section: "min_gaz_value" of the configuration comes after.
        static_cast<lib::ini_options&>(system_).save(ini);
        system_.gases().save(ini);
        system_.wits0_options().save(ini);
        if (pending_run_values_) {
            // The file holds the device the station will have, not the one finishing a run.
            Configuration next = config_;
            pending_run_values_->apply_to(next);
            static_cast<lib::ini_options&>(next).save(ini);
        } else {
            static_cast<lib::ini_options&>(config_).save(ini);
        }
    }
    return ini.failure_count() == 0;
}

namespace {

std::string program_text(const Configuration& c) {
    std::string s;
    for (std::int32_t v : c.program_times) s += (s.empty() ? "" : " ") + std::to_string(v);
    return s;
}

}  // namespace

void Station::journal_changes(const Configuration& before) {
    const auto changed = [this](const std::string& what, const std::string& from,
                                const std::string& to) {
        if (from != to) journal_.add_journal_entry(what + ": " + from + " -> " + to);
    };
    changed("Тип хроматографа изменён", device_type_name(before.device_type),
            device_type_name(config_.device_type));
    changed("Порт хроматографа изменён", before.port_name, config_.port_name);
    changed("Программа хроматографа изменена", program_text(before), program_text(config_));
    changed("Порт газосумматора изменён", before.summ_port_name, config_.summ_port_name);
    changed("Компьютер регистрации изменён", before.reg_computer_name, config_.reg_computer_name);
}

void Station::settings_changed(const Configuration& before) {
    journal_changes(before);
    const RunValues now = RunValues::of(config_);
    if (now != RunValues::of(before)) {
        if (system_.running()) {
            // The analysis under way keeps its time scale and ADC; they change when it ends.
            pending_run_values_ = now;
            RunValues::of(before).apply_to(config_);
            journal_.add_journal_entry(
                "Новый тип хроматографа вступит в силу со следующего анализа");
        } else {
            forget_device_levels();
        }
    }
    system_.sender().set_target(config_.reg_computer_name, config_.codes_server_id);
    system_.view().set_capacity(
        static_cast<int>(config_.screen_seconds * config_.samples_per_second));
    publish_settings();
    parts_.reader().reconnect = true;
}

void Station::change_device_type(std::int32_t type) {
    const Configuration before = config_;
    config_.device_type = static_cast<DeviceType>(type);
    config_.apply_device_defaults();
    settings_changed(before);
}

void Station::forget_device_levels() {
    // The zero levels the last analysis found are in the old device's units.
    system_.link().floor = {};
}

void Station::apply_pending_run_values() {
    pending_run_values_->apply_to(config_);
    pending_run_values_.reset();
    forget_device_levels();
    journal_.add_journal_entry("Тип хроматографа " + device_type_name(config_.device_type) +
                               " вступил в силу");
    system_.view().set_capacity(
        static_cast<int>(config_.screen_seconds * config_.samples_per_second));
    publish_settings();
    if (ui_ != nullptr) ui_->visibility_changed();
}

void Station::update_view() {
    MyGraphics& view = system_.view();
    system_.link().copy_to_view(view.points());
    view.update_marks(&system_.calculation(), system_.gases(), config_.samples_per_second);
    if (ui_ != nullptr) ui_->refresh();
}

void Station::show_cycle_error(const std::string& text) {
    system_.view().set_message(text);
    if (ui_ != nullptr) ui_->cycle_error(text);
}

void Station::tick() {
    // Before the controller's step, so the next analysis it asks for has them.
    if (pending_run_values_ && !system_.running()) apply_pending_run_values();
    try {
        system_.tick();
    } catch (const SysException& e) {
        lib::beep(1000, 20);
        show_cycle_error(e.what());
        return;
    }
    // The separate reader's reading also becomes the link's value for the threshold start.
    shown_total_gas_ = parts_.total_gas_to_show();
    if (system_.link().point_count() != system_.view().point_count()) update_view();
}

void Station::start_cycle() {
    try {
        system_.start_cycle();
    } catch (const SysException& e) {
        show_cycle_error(e.what());
    }
}

void Station::select_work_mode(int mode) {
    system_.set_work_mode(mode);
    config_.save();
    // Also when the controller kept its mode: the pressed button follows the controller.
    if (ui_ != nullptr) ui_->mode_changed();
}

void Station::start_warmup() {
    system_.start_warmup();
}

void Station::confirm_values() {
    system_.calculation().confirm();
}

void Station::process_again() {
    Calculation& calculation = system_.calculation();
    const bool was_whole = calculation.all_calculated();
    const float depth = static_cast<float>(calculation.depth());
    calculation.reset();
    system_.link().separate_again();
    system_.view().clear_points();
    if (was_whole) {
        // Each step calculates whatever has become calculable; a gas waits at most for the
        // zero levels and the gases before it.
        const int steps = system_.gases().count() + 2;
        for (int i = 0; i < steps && !calculation.all_calculated(); ++i)
            calculation.calculate(depth, false);
    }
    update_view();
}

void Station::receive_instance_messages() {
    while (socket_ && socket_->is_open()) {
        const std::optional<platform::InstanceMessage> m = socket_->receive();
        if (!m) break;
        handle_instance_message(*m);
    }
}

void Station::handle_instance_message(const platform::InstanceMessage& m) {
    switch (m.number) {
        case platform::WM_INSTANCE_SHOW:
            if (ui_ != nullptr) ui_->bring_to_front();
            break;
        case platform::WM_SLAVE_HELLO:
            if (m.first > 0) {
                config_.slave_window_handle = m.first;
                publish_settings();
                if (ui_ != nullptr) ui_->visibility_changed();
            }
            break;
        case platform::WM_SLAVE_START:
            // An automatic start: after a failed one it waits out the pause like the others.
            if (system_.work_mode == TavroSystem::mode_from_main) {
                try {
                    system_.start_from_main();
                } catch (const SysException& e) {
                    show_cycle_error(e.what());
                }
            }
            break;
        default:
            break;
    }
}

void Station::announce_to_master() {
    if (config_.master_window_handle == 0 || options_.runtime.empty()) return;
    platform::post_instance_message(
        options_.runtime, config_.master_window_handle,
        {platform::WM_SLAVE_HELLO, static_cast<std::int32_t>(options_.handle), 0});
}

bool Station::request_close() {
    if (finished_) return true;
    const auto refuse = [this] {
        if (ui_ != nullptr) ui_->error(close_caption, close_refused_text);
    };
    if (system_.running()) {
        refuse();
        return false;
    }
    if (ui_ != nullptr && !ui_->ask(close_caption, close_question_text, true)) return false;
    // A question box runs the event loop: an analysis may have started while it was open.
    if (system_.running()) {
        refuse();
        return false;
    }
    exit_steps();
    return true;
}

void Station::stop_requested() {
    if (finished_) return;
    // A signal cannot be refused: nothing of a running analysis reaches the records, and the
    // journal says why.
    if (system_.stop_for_exit()) {
        journal_.add_journal_entry(abandoned_text);
        if (ui_ != nullptr) ui_->cycle_abandoned();
    }
    exit_steps();
}

void Station::exit_steps() {
    finished_ = true;
    // No analysis runs any more: a device change that waited for it is saved with the rest.
    if (pending_run_values_) apply_pending_run_values();
    // Zeros to the peer, the table's settings, the total-gas history, the reader, the
    // controller's files, then the configuration.
    parts_.finish(errors_);
    if (!system_.save_all()) errors_ << "tavro: не удалось сохранить данные хроматографа\n";
    saving();
    startup_.save_on_close();
}

}  // namespace app
