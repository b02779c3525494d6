#include "app/headless.h"

#include <unistd.h>
#include <exception>
#include <optional>
#include <ostream>

#include "app/headless_loop.h"
#include "app/role_config.h"
#include "app/role_start.h"
#include "app/station_startup.h"
#include "lib/mess_caller.h"
#include "platform/folders.h"
#include "platform/instance_socket.h"
#include "platform/stop_signals.h"
#include "records/journal.h"
#include "settings/configuration.h"

namespace app {

namespace {

// Runs a station in the role already decided; `runtime` is empty without a runtime folder.
void run_station(const RoleDecision& decision, const std::string& runtime, std::ostream& errors,
                 bool window_asked) {
    if (window_asked)
        errors << "tavro: окна программы пока нет, работа без окна (как с --headless)\n";
    const std::string folder = platform::program_folder();
    const std::int64_t handle = ::getpid();

    Configuration config;
    apply_role(decision, folder, config);

    // Until the controller exists the call queue lives here; later it is TavroSystem's.
    lib::MessCaller calls;
    Journal journal;
    StationStartup station(config, journal, errors);

    std::optional<platform::InstanceSocket> socket;
    if (!runtime.empty()) {
        try {
            socket.emplace(runtime, handle);
        } catch (const std::exception& e) {
            errors << "tavro: " << e.what() << ": сообщения других экземпляров не принимаются\n";
        }
    }

    platform::StopSignals stop;
    station.start(folder, handle);
    errors << "tavro: работа без окна, экземпляр " << role_name(decision.role) << ", папка "
           << folder << "; остановка: Ctrl+C или SIGTERM\n";

    // A slave announces itself once, as its window does when it is activated, so that the main
    // instance can start its analyses.
    if (config.master_window_handle != 0 && !runtime.empty())
        platform::post_instance_message(
            runtime, config.master_window_handle,
            {platform::WM_SLAVE_HELLO, static_cast<std::int32_t>(handle), 0});

    HeadlessLoop::Hooks hooks;
    hooks.tick = [] {
        // TavroSystem: tick() comes here.
    };
    hooks.message = [&config](const platform::InstanceMessage& m) {
        if (m.number == platform::WM_SLAVE_HELLO && m.first > 0)
            config.slave_window_handle = m.first;
        // WM_SLAVE_START: start the analysis when the work mode is 5 (with TavroSystem).
        // WM_INSTANCE_SHOW: nothing to bring to the front without a window.
    };
    hooks.stop_requested = [&stop] { return stop.requested(); };
    HeadlessLoop(calls, socket ? &*socket : nullptr, stop.fd(), std::move(hooks), errors).run();

    station.finish();
}

}  // namespace

int run_headless(std::string_view command_line, std::ostream& errors, bool window_asked) {
    std::string runtime;
    try {
        runtime = platform::runtime_folder();
    } catch (const std::exception& e) {
        errors << "tavro: " << e.what() << ": запуск без согласования ролей экземпляров\n";
    }

    RoleStart role;
    if (!runtime.empty()) {
        role = start_in_role(command_line, runtime);
    } else {
        // Without the folder no marker can be seen or held: decide as if none were held.
        role.decision = decide_role(parse_role_switches(command_line), MarkersFound{});
        role.decision.marker = nullptr;
    }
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
        run_station(role.decision, runtime, errors, window_asked);
    } catch (const std::exception& e) {
        errors << "tavro: " << e.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace app
