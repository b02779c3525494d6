#pragma once
// One running instance of the program, without its front end: the configuration, the cycle
// controller with its records and outputs, the journal, the parts around the controller and
// the socket other instances write to. It runs the start and the orderly exit in one order for
// the window and for a station without a screen; the front end only shows what it is told
// through the operator interface and passes on the operator's commands.
//
// Main thread only. The worker threads it starts (acquisition, total-gas reader, result
// sender, station-value client) get their settings from publish_settings(), never from the
// live configuration.

#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/instance_role.h"
#include "app/operator_interface.h"
#include "app/station_parts.h"
#include "app/station_startup.h"
#include "lib/clock.h"
#include "platform/instance_socket.h"
#include "records/journal.h"
#include "settings/configuration.h"
#include "station/data_sender.h"
#include "system/tavro_system.h"

namespace app {

struct StationOptions {
    std::string program_folder;  // trailing '/'
    std::int64_t handle = 0;     // this instance's handle (process id)
    std::string runtime;         // runtime folder; "" when instance messages are off
    std::string mailslots;       // mailslot folder; "" when there is none
    // The decided role; none for a station that coordinates with nobody (tests).
    std::optional<RoleDecision> role;
    bool preset_demo = false;  // a new station starts in demonstration mode
    bool start_reader = true;  // the total-gas reader thread (some tests leave it out)
    station::SenderSettings ports;
    std::uint16_t station_port = station::default_station_port;
    const lib::Clock* clock = nullptr;  // none: the computer's clock
};

// What the program's command line and environment give a station: the program folder, the
// process id, "--preset=demo", the registration software's ports; the mailslot folder (a
// failure is said on `errors` and the station runs without mailslots).
StationOptions station_options(std::string_view command_line, const RoleDecision& role,
                               const std::string& runtime, std::ostream& errors);

class Station {
public:
    static constexpr const char* close_caption = "  Завершение работы";
    static constexpr const char* close_refused_text =
        "Для закрытия программы дождитесь завершения работы хроматографа";
    static constexpr const char* close_question_text =
        "Вы действительно хотите выйти из программы ?";
    static constexpr const char* abandoned_text =
        "Анализ прерван остановкой программы, его результаты не записаны";

    Station(StationOptions options, std::ostream& errors);
    // The journal's closing entries when the station had started.
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // The front end that shows this station; null detaches it (before the front end goes).
    void attach(OperatorInterface* ui) { ui_ = ui; }

    // The start, in its one order: program folder, controller files, configuration (a new
    // station preset), journal, data folder, sender, table, total-gas history and reader, the
    // published handle, the instance socket, the settings the workers see, the hello of a
    // slave. Throws when the station cannot run; nothing is saved then.
    void start();

    // Every 40 ms: the controller's step (a fault beeps and goes to the operator), the link's
    // new points into the view, the total-gas value to show.
    void tick();

    // --- operator's commands ---
    void start_cycle();
    void select_work_mode(int mode);
    void start_warmup();
    void confirm_values();
    // The current chromatogram processed again from its first point with the separation and
    // correction settings of now: the curve separated again, the calculation started over and,
    // if the analysis had been calculated whole, calculated whole again. The new results wait
    // for the operator's "Сохр." (they are not sent or recorded a second time by themselves).
    void process_again();

    // --- other instances ---
    int instance_socket_fd() const { return socket_ ? socket_->fd() : -1; }
    // Reads every waiting message and handles it.
    void receive_instance_messages();
    void handle_instance_message(const platform::InstanceMessage& m);
    // A slave tells its main instance its handle (at start, and when its window is activated).
    void announce_to_master();

    // --- the end ---
    // The operator closes: refused during an analysis, asked otherwise; true when confirmed,
    // and then the exit steps have run.
    bool request_close();
    // SIGINT or SIGTERM: cannot be refused. A running analysis is abandoned (nothing of it is
    // recorded, the journal says why), then the exit steps.
    void stop_requested();
    bool finished() const { return finished_; }

    // The settings the worker threads work on, taken from the configuration now. Called at
    // start, when the role changes, and by every dialog that changes settings.
    void publish_settings();

    // --- settings dialogs (main thread) ---
    // The controller's section, the gas list and the configuration written to the settings
    // file in one rewrite (temporary file renamed over the old one), in the exit's order, so a
    // crash leaves the old file or the new one. False when the file could not be written.
    bool save_settings();
    // A dialog has changed the configuration (and maybe the gases and the controller's
    // settings); `before` is the configuration as it was. The journal says what changed in the
    // link, the device program and the peer; the result sender gets its target, the workers
    // their settings, the total-gas reader reopens its port. While an analysis runs, the values
    // its calculation and its records read (device type, point rate, ADC) stay those of the
    // run and take effect when it ends; port and program reach the next analysis anyway, as a
    // run takes its own copy when it is asked.
    void settings_changed(const Configuration& before);
    // The manufacturer's device-type selector: acts at once (or at the end of the running
    // analysis, as above) with the new type's device defaults.
    void change_device_type(std::int32_t type);
    // A device change that waits for the running analysis to end.
    bool device_change_pending() const { return pending_run_values_.has_value(); }

    // Raised just before the configuration is saved at exit (the window stores its layout).
    boost::signals2::signal<void()> saving;

    Configuration& config() { return config_; }
    TavroSystem& system() { return system_; }
    Journal& journal() { return journal_; }
    StationStartup& startup() { return startup_; }
    StationParts& parts() { return parts_; }
    const StationOptions& options() const { return options_; }
    const lib::Clock& clock() const { return clock_; }
    std::ostream& errors() { return errors_; }
    // The total-gas value the indicator shows, as of the last tick; nothing when hidden.
    std::optional<double> shown_total_gas() const { return shown_total_gas_; }

private:
    // What the running analysis reads from the configuration besides the copy the link took.
    struct RunValues {
        std::int32_t device_type = 0;
        float samples_per_second = 0;
        std::int32_t adc_bits = 0, adc_ranges = 0, adc_range_ratio = 0;
        double adc_input_voltage = 0;
        static RunValues of(const Configuration& c);
        void apply_to(Configuration& c) const;
        bool operator==(const RunValues&) const = default;
    };
    void journal_changes(const Configuration& before);
    void apply_pending_run_values();
    void forget_device_levels();
    void exit_steps();
    // The link's new points and the gases' marks into the view, then the front end repaints.
    void update_view();
    void show_cycle_error(const std::string& text);

    StationOptions options_;
    std::ostream& errors_;
    const lib::Clock& clock_;
    OperatorInterface* ui_ = nullptr;

    Configuration config_;
    TavroSystem system_;
    Journal journal_{[&clock = clock_] { return clock.now(); }};
    StationStartup startup_{config_, journal_, errors_};
    // Its reader uses the controller's lock and sender: declared after the controller, so it
    // stops first.
    StationParts parts_{system_, config_};
    std::optional<platform::InstanceSocket> socket_;
    std::optional<double> shown_total_gas_;
    std::optional<RunValues> pending_run_values_;
    bool started_ = false;
    bool finished_ = false;
    boost::signals2::scoped_connection information_, error_reported_, mode_changed_,
        summ_missing_, slave_start_, windows_changed_;
};

}  // namespace app
