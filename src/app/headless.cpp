#include "app/headless.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <ostream>
#include <vector>

#include "app/event_printer.h"
#include "app/headless_loop.h"
#include "app/role_start.h"
#include "app/station.h"
#include "platform/stop_signals.h"
#include "processing/calculated_gaz.h"
#include "summ/total_gas_part.h"
#include "system/tavro_system.h"

namespace app {

namespace {

// The station's side of the terminal: messages become lines, questions take the answer meant
// for an unattended station.
class HeadlessFrontEnd : public OperatorInterface {
public:
    HeadlessFrontEnd(EventPrinter& print, const Configuration& config)
        : print_(print), config_(config) {}
    void inform(const std::string& caption, const std::string& text) override {
        print_.message(caption, text);
    }
    void error(const std::string& caption, const std::string& text) override {
        print_.message(caption, text);
    }
    // Link errors name the port, so that a station with several chromatographs tells which.
    void cycle_error(const std::string& text) override {
        print_.error(text, config_.demo ? std::string() : config_.port_name);
    }
    bool ask(const std::string&, const std::string&, bool unattended_answer) override {
        return unattended_answer;
    }
    void cycle_abandoned() override { print_.cycle_abandoned(); }

private:
    EventPrinter& print_;
    const Configuration& config_;
};

// Runs a station in the role already decided; `runtime` is empty without a runtime folder.
void run_station(const RoleDecision& decision, const std::string& runtime,
                 std::string_view command_line, std::ostream& errors, bool window_asked) {
    if (window_asked) errors << "tavro: дисплея нет, работа без окна (как с --headless)\n";
    Station station(station_options(command_line, decision, runtime, errors), errors);
    EventPrinter print(std::cout, station.clock());
    HeadlessFrontEnd front_end(print, station.config());
    station.attach(&front_end);
    struct Detach {
        Station& station;
        ~Detach() { station.attach(nullptr); }
    } detach{station};

    platform::StopSignals stop;
    station.start();
    TavroSystem& system = station.system();
    errors << "tavro: работа без окна, экземпляр " << role_name(decision.role) << ", папка "
           << station.startup().folder() << "; режим: " << system.mode_text()
           << (station.config().demo ? ", демонстрация" : "")
           << "; остановка: Ctrl+C или SIGTERM\n";

    boost::signals2::scoped_connection started =
        system.cycle_started.connect([&] { print.cycle_started(); });
    boost::signals2::scoped_connection finished =
        system.cycle_finished.connect([&](ResultCodes code) { print.cycle_finished(code); });
    boost::signals2::scoped_connection results = system.calculation().calculated.connect(
        [&](const std::vector<CalculatedGaz>& records, float) {
            for (const CalculatedGaz& r : records) print.result(r);
        });

    summ::SummPrinter summ_printer;
    HeadlessLoop::Hooks hooks;
    hooks.tick = [&] {
        station.tick();
        if (auto line = summ_printer.tick(station.clock().steady(), station.shown_total_gas(),
                                          station.config().gaz_summ_prec))
            print.line(*line);
    };
    hooks.instance_messages = [&] { station.receive_instance_messages(); };
    hooks.stop_requested = [&stop] { return stop.requested(); };
    HeadlessLoop(system.calls(), station.instance_socket_fd(), stop.fd(), std::move(hooks), errors)
        .run();

    // The window refuses to close during a cycle; a signal cannot be refused.
    station.stop_requested();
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
        run_station(role.decision, runtime, command_line, errors, window_asked);
    } catch (const std::exception& e) {
        errors << "tavro: " << e.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace app
