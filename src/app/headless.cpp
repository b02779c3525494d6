#include "app/headless.h"

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <vector>

#include "app/demo_preset.h"
#include "app/event_printer.h"
#include "app/headless_loop.h"
#include "app/role_config.h"
#include "app/role_start.h"
#include "app/station_parts.h"
#include "app/station_startup.h"
#include "lib/beep.h"
#include "lib/clock.h"
#include "lib/sys_exception.h"
#include "platform/folders.h"
#include "platform/instance_socket.h"
#include "platform/mailslot.h"
#include "platform/stop_signals.h"
#include "processing/calculated_gaz.h"
#include "records/journal.h"
#include "settings/configuration.h"
#include "station/data_sender.h"
#include "station/remote_control.h"
#include "station/station_client.h"
#include "summ/total_gas_part.h"
#include "system/tavro_system.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// What the journal says when the program is stopped during an analysis.
constexpr std::string_view journal_text_cycle_abandoned =
    "Анализ прерван остановкой программы, его результаты не записаны";

// The mailslot folder, or "" when it cannot be made (remote commands then wait, and the
// mailslot road of the results is left out).
std::string mailslot_folder(std::ostream& errors) {
    try {
        return platform::mailslot_folder();
    } catch (const std::exception& e) {
        errors << "tavro: " << e.what() << ": команды станции не принимаются\n";
        return {};
    }
}

// Runs a station in the role already decided; `runtime` is empty without a runtime folder.
void run_station(const RoleDecision& decision, const std::string& runtime,
                 const HeadlessOptions& options, std::ostream& errors, bool window_asked) {
    if (window_asked) errors << "tavro: дисплея нет, работа без окна (как с --headless)\n";
    const std::string folder = platform::program_folder();
    const std::int64_t handle = ::getpid();

    Configuration config;
    apply_role(decision, folder, config);

    const std::string mailslots = mailslot_folder(errors);
    TavroSystem system(
        config, mailslots.empty() ? std::string() : mailslots + "/" + RemoteControl::mailslot_name,
        station::station_port_from_environment());
    if (!system.remote().is_open() && config.remote_control)
        errors << "tavro: почтовый ящик команд станции занят другой программой или недоступен\n";
    Journal journal;
    StationStartup station(config, journal, errors);
    EventPrinter print(std::cout, lib::system_clock());

    std::optional<platform::InstanceSocket> socket;
    if (!runtime.empty()) {
        try {
            socket.emplace(runtime, handle);
        } catch (const std::exception& e) {
            errors << "tavro: " << e.what() << ": сообщения других экземпляров не принимаются\n";
        }
    }

    platform::StopSignals stop;
    station.enter_folder(folder);
    const bool new_station = !fs::exists(fs::path(folder) / Configuration::settings_file_name);
    system.set_folder(station.folder());
    system.load_all();
    station.load_configuration();
    // A new station made for showing the program: demonstration, analyses one after another.
    if (new_station && options.preset_demo) apply_demo_preset(config, system, errors);
    station.open_journal();
    station.create_data_folder();
    StationParts parts(system, config);
    parts.start(station.data_folder(), station::sender_settings_from_environment(), errors);
    station.publish_handle(handle);
    errors << "tavro: работа без окна, экземпляр " << role_name(decision.role) << ", папка "
           << folder << "; режим: " << system.mode_text() << (config.demo ? ", демонстрация" : "")
           << "; остановка: Ctrl+C или SIGTERM\n";

    // Events, in the order the window connects to them.
    boost::signals2::scoped_connection started =
        system.cycle_started.connect([&] { print.cycle_started(); });
    boost::signals2::scoped_connection finished = system.cycle_finished.connect(
        [&](ResultCodes code) { print.cycle_finished(code); });
    boost::signals2::scoped_connection results = system.calculation().calculated.connect(
        [&](const std::vector<CalculatedGaz>& records, float) {
            for (const CalculatedGaz& r : records) print.result(r);
        });
    system.inform = [&](const std::string& caption, const std::string& text) {
        print.message(caption, text);
    };
    system.report_error = [&](const std::string& text) {
        journal.add_journal_entry(text);
        errors << "tavro: " << text << '\n';
    };
    if (!runtime.empty()) {
        system.link().start_slave = [runtime](std::int64_t slave) {
            platform::post_instance_message(runtime, slave, {platform::WM_SLAVE_START, 0, 0});
        };
    }
    const auto operator_error = [&](const SysException& e) {
        // The window beeps and shows the text over the chromatogram.
        lib::beep(1000, 20);
        system.view().set_message(e.what());
        // Link errors name the port, so that a station with several chromatographs tells which.
        print.error(e.what(), config.demo ? std::string() : config.port_name);
    };

    summ::SummPrinter summ_printer;

    // A slave announces itself once, as its window does when it is activated, so that the main
    // instance can start its analyses.
    if (config.master_window_handle != 0 && !runtime.empty())
        platform::post_instance_message(
            runtime, config.master_window_handle,
            {platform::WM_SLAVE_HELLO, static_cast<std::int32_t>(handle), 0});

    HeadlessLoop::Hooks hooks;
    hooks.tick = [&] {
        try {
            system.tick();
        } catch (const SysException& e) {
            operator_error(e);
            return;
        }
        if (system.link().point_count() != system.view().point_count())
            system.link().copy_to_view(system.view().points());
        if (auto line = summ_printer.tick(std::chrono::steady_clock::now(),
                                          parts.total_gas_to_show(), config.gaz_summ_prec))
            print.line(*line);
    };
    hooks.message = [&](const platform::InstanceMessage& m) {
        if (m.number == platform::WM_SLAVE_HELLO && m.first > 0)
            config.slave_window_handle = m.first;
        if (m.number == platform::WM_SLAVE_START &&
            system.work_mode == TavroSystem::mode_from_main) {
            try {
                system.start_cycle();
            } catch (const SysException& e) {
                operator_error(e);
            }
        }
        // WM_INSTANCE_SHOW: nothing to bring to the front without a window.
    };
    hooks.stop_requested = [&stop] { return stop.requested(); };
    HeadlessLoop(system.calls(), socket ? &*socket : nullptr, stop.fd(), std::move(hooks), errors)
        .run();

    // The window refuses to close during a cycle; a signal cannot be refused, so the run is
    // abandoned: nothing of it reaches the records, and the journal says why.
    if (system.stop_for_exit()) {
        journal.add_journal_entry(journal_text_cycle_abandoned);
        print.cycle_abandoned();
    }
    // The order of a confirmed close: zeros to the peer, the total-gas history, the reader, the
    // controller's files, then the configuration.
    parts.finish(errors);
    if (!system.save_all()) errors << "tavro: не удалось сохранить данные хроматографа\n";
    station.finish();
}

}  // namespace

HeadlessOptions parse_headless_options(std::string_view command_line) {
    HeadlessOptions options;
    std::size_t at = 0;
    while (at < command_line.size()) {
        std::size_t end = command_line.find(' ', at);
        if (end == std::string_view::npos) end = command_line.size();
        if (command_line.substr(at, end - at) == "--preset=demo") options.preset_demo = true;
        at = end + 1;
    }
    return options;
}

int run_headless(std::string_view command_line, std::ostream& errors, bool window_asked) {
    // The event lines go to whoever started the station; a terminal that went away must not
    // end the station with it.
    std::signal(SIGPIPE, SIG_IGN);
    std::string runtime;
    RoleStart role = start_instance(command_line, runtime, errors);
    switch (role.decision.outcome) {
        case RoleOutcome::exit_silently:
            return 0;
        case RoleOutcome::exit_slave_needs_main:
            // The window shows this as an error box; without one it goes to standard error.
            errors << slave_without_main_caption << ": " << slave_without_main_text << '\n';
            return 0;
        case RoleOutcome::run:
            break;
    }

    // Whatever escapes the start or the exit is reported; a start that failed saves nothing, so
    // a half-loaded configuration never overwrites the stored one. The status tells a service
    // manager that the station did not run its course.
    try {
        run_station(role.decision, runtime, parse_headless_options(command_line), errors,
                    window_asked);
    } catch (const std::exception& e) {
        errors << "tavro: " << e.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace app
