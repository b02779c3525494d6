#pragma once
// The analysis cycle controller of an instance: owns the link, the calculation, the gas list,
// the calibration and the remote control, wires them together, decides in each work mode when
// the next analysis starts and reports cycle starts and ends. Main thread only; the main
// window (or the headless loop) calls tick() every 40 ms.

#include <array>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <functional>
#include <string>

#include "calibration/etalon_storage.h"
#include "chromatogram/my_graphics.h"
#include "lib/asynch_opers.h"
#include "lib/clock.h"
#include "lib/lock.h"
#include "lib/mess_caller.h"
#include "lib/result_codes.h"
#include "link/tavro.h"
#include "processing/calculation.h"
#include "processing/gaz_options.h"
#include "records/history.h"
#include "records/rzg_saver.h"
#include "records/text_file.h"
#include "records/text_grid.h"
#include "settings/ini_options.h"
#include "station/data_sender.h"
#include "station/remote_control.h"
#include "station/station_client.h"
#include "station/wits0.h"
#include "station/wits0_options.h"

class Configuration;

class TavroSystem : public lib::ini_options {
public:
    static constexpr const char* section_name = "TavroSystem";
    static constexpr const char* calibration_file_name = "calibr.ini";
    static constexpr const char* history_file_name = "tavro2.history";
    static constexpr const char* text_folder_name = "TextData";
    // The station's own total-gas value, for the threshold start when the station is its source.
    static constexpr const char* station_total_gas_name = "сумм_газ3";

    static constexpr const char* text_lost_connection = "Внезапно потеряна связь с хроматографом!";
    static constexpr const char* text_no_answer = "Хроматограф не ответил после запроса!";
    static constexpr const char* text_foreign_frames_prefix =
        "Хроматограф присылает кадры не того типа, что указан в настройках (тип прибора ";
    static constexpr const char* text_foreign_frames_suffix = "): анализ прерван";
    static constexpr const char* text_port_prefix = "ОШИБКА: Невозможно открыть порт ";
    static constexpr const char* text_port_suffix =
        ". Возможно он отсутствует на компьютере, или занят другим устройством.";
    static constexpr const char* text_warmup_refused =
        "Для запуска режима прогрева дождитесь завершения цикла работы хроматографа";
    static constexpr const char* caption_message = "Сообщение";

    enum WorkMode : std::int32_t {
        mode_manual = 0,
        mode_timed = 1,
        mode_continuous = 2,
        mode_depth_mark = 3,
        mode_total_gas = 4,
        mode_from_main = 5,
    };

    // `mailslot_path`: the program's mailslot for remote commands ("" for none).
    // `station_port`: the port of the station's data server (tests move it). `clock`: the time
    // of every record and of the remote depth's age.
    TavroSystem(Configuration& config, const std::string& mailslot_path,
                std::uint16_t station_port = station::default_station_port,
                const lib::Clock& clock = lib::system_clock());
    ~TavroSystem() override;
    TavroSystem(const TavroSystem&) = delete;
    TavroSystem& operator=(const TavroSystem&) = delete;

    // --- settings, section "TavroSystem" ---
    bool save_all_values = true;
    bool save_science_values = false;
    // Every normally ended analysis also as an ANDI/AIA chromatogram (".cdf" beside the saved
    // chromatograms), for chromatography data systems.
    bool save_andi_files = false;
    std::int32_t work_mode = mode_manual;
    std::int32_t time_mode_period = 0;
    std::int32_t max_depth_counter = 3;
    void declare_options(lib::ini_options_elements& e) override;

    // The program folder, with a trailing '/'.
    void set_folder(const std::string& folder);
    // Removes the temporary files a killed run left; calibration, history, gases, then the
    // controller's own section; then mode_changed. Files that could not be read are kept
    // aside and listed for take_load_problems().
    void load_all();
    // What could not be read since the last call (the settings files, the history), one text
    // each, for the journal and the operator: called once the journal is open.
    std::vector<std::string> take_load_problems();
    // Same files, same order; false when something did not reach its file. A settings file
    // found damaged only now is reported through error_reported.
    bool save_all();

    // One step every 40 ms: the running or the ready step, the remote poll twice, the seconds
    // counter. Throws SysException with the operator's message.
    void tick();
    // Asks for an analysis now if possible and returns at once: the handshake runs on the link's
    // thread, and its outcome reaches a later tick: cycle_started when the device accepted the
    // program, or the operator's message thrown as SysException from tick() when it did not.
    // Meanwhile state() is 0, so no second start and no automatic one can slip in. An operator's
    // command: it also ends the wait that follows failed starts.
    void start_cycle();
    // The main instance's start message (work mode 5): an automatic start, which waits out the
    // pause after a failed start.
    void start_from_main();
    void start_warmup();
    void set_work_mode(std::int32_t mode);
    std::string mode_text() const;

    // An orderly exit during a cycle or its start: the acquisition (or the handshake) stops,
    // nothing of the unfinished analysis is recorded and no event is raised. Returns whether a
    // cycle was running or starting.
    bool stop_for_exit();

    // --- state ---
    std::int32_t state() const { return state_; }  // 1 ready, 0 running or starting
    bool running() const { return state_ == 0; }
    std::int32_t seconds_since_start() const { return seconds_since_start_; }
    std::int32_t warmup_left() const { return warmup_left_; }
    std::int32_t depth_cycles_left() const { return depth_cycles_left_; }
    bool pending_start() const { return pending_start_; }
    // The depth in metres to hundredths; 0 when none is held.
    float current_depth() const;
    const std::string& folder() const { return folder_; }
    const std::string& calibration_file() const { return calibration_file_; }
    const std::string& history_file() const { return history_file_; }
    const std::string& settings_file() const { return settings_file_; }
    const std::string& text_folder() const { return text_folder_; }

    // --- members ---
    lib::MessCaller& calls() { return calls_; }
    lib::lock_object& lock() { return lock_; }
    Tavro& link() { return link_; }
    Calculation& calculation() { return calculation_; }
    GazOptions& gases() { return gases_; }
    EtalonStorage& etalons() { return etalons_; }
    RemoteControl& remote() { return remote_; }
    MyGraphics& view() { return view_; }
    History& history() { return history_; }
    TextGrid& grid() { return grid_; }
    TextFile& text_file() { return text_file_; }
    RzgSaver& rzg_saver() { return rzg_saver_; }
    station::DataSender& sender() { return sender_; }
    station::Wits0Output& wits0() { return wits0_; }
    station::Wits0Options& wits0_options() { return wits0_options_; }
    // Main thread: the WITS0 roads take the settings as they now are (at start and after a
    // settings dialog).
    // Main thread, at the end of a normal analysis with "save_andi_files" on: the chromatogram
    // and its results are copied now and written on a worker.
    void save_andi(ResultCodes code);
    void publish_wits0() { wits0_.configure(wits0_options_.settings()); }
    // Any thread: a total-gas reading for every peer that takes one.
    void send_total_gas(double value);
    station::StationClient& station_client() { return station_client_; }
    // The last "сумм_газ3" the station answered (the indicator shows it without asking again).
    double station_client_value() const { return station_client_.last_value(); }
    Configuration& config() { return config_; }

    // --- events (main thread) ---
    boost::signals2::signal<void()> cycle_started;
    // The gases' working windows were set anew (the view's marks follow them).
    boost::signals2::signal<void()> windows_changed;
    boost::signals2::signal<void(ResultCodes)> cycle_finished;
    // The work mode, or what its indicator says, changed.
    boost::signals2::signal<void()> mode_changed;
    // Something the operator is told in an information box: caption, text.
    boost::signals2::signal<void(const std::string&, const std::string&)> information;
    // A record that could not be written (a chromatogram file): the reason, for the journal.
    boost::signals2::signal<void(const std::string&)> error_reported;

    const lib::Clock& clock() const { return clock_; }

    // --- seams ---
    // "сумм_газ3" from the station data client; 0 when it has no value. Bound to the
    // controller's own client; tests may put another in its place.
    std::function<double()> station_total_gas;
    // The calibration procedure runs (the ninth value of the device program).
    bool calibration_running = false;

private:
    void running_step();
    void ready_step();
    void warmup_cycle();
    void open_and_start();
    void remote_poll();
    void seconds_counter();
    void start_depth_series();
    void analyzer_missing();
    bool calculating_cycle() const { return warmup_left_ == 0 && depth_cycles_left_ <= 1; }
    void ask_start();
    void start_accepted();
    void start_refused();
    bool automatic_start_waits();

    const lib::Clock& clock_;
    TextFile text_file_{clock_};
    Configuration& config_;
    std::string folder_;
    std::string calibration_file_;
    std::string history_file_;
    std::string settings_file_;
    std::string text_folder_;
    std::string mailslot_folder_;  // of our mailslot and the peer's; "" for none

    std::int32_t state_ = 1;
    std::int32_t seconds_since_start_ = 0;
    std::int32_t warmup_left_ = 0;
    std::int32_t depth_cycles_left_ = 0;
    float current_depth_ = 0;
    long long depth_stamp_ = 0;  // whole local seconds
    bool pending_start_ = false;
    int last_second_ = 0;
    // The link's thread is opening the port and sending the program of the cycle we asked for.
    bool awaiting_start_ = false;
    // After a failed start the automatic starts pause for retry_ticks_ ticks, 1 s doubling up to
    // 30 s, so a missing port or a dead device is not hammered every 40 ms; a successful start,
    // an operator's start or another work mode ends the pause.
    static constexpr int first_retry_ticks = 25;
    static constexpr int max_retry_ticks = 750;
    int start_failures_ = 0;
    int retry_ticks_ = 0;
    std::int32_t retry_mode_ = -1;
    // The built-in analyzer's reading between analyses pauses the same way when its port
    // cannot be opened.
    bool summator_asked_ = false;
    int summator_failures_ = 0;
    int summator_wait_ = 0;

    // Declared before everything that posts to them or locks them, so they outlive it.
    lib::MessCaller calls_;
    // The data lock: what the acquisition, the total-gas reader and the sender's callers share
    // with the main thread. It guards the link's indicator fields (adc_value, range_code,
    // temperature, elapsed_seconds), the calculation's start and calculation times, the
    // total-gas part's settings, zero setting, value and averager, the reader's latest reading,
    // and the sender's target, folders and port settings. Recursive: a holder may call into
    // another guarded part. Nothing that waits for a device or a peer runs under it.
    lib::lock_object lock_;
    GazOptions gases_;
    EtalonStorage etalons_;
    Tavro link_;
    Calculation calculation_;
    History history_{&calculation_, gases_, config_, clock_};
    MyGraphics view_;
    RemoteControl remote_;
    station::StationClient station_client_;
    TextGrid grid_{clock_};
    std::vector<std::string> load_problems_;
    RzgSaver rzg_saver_{view_, calculation_, clock_};
    station::Wits0Options wits0_options_;
    // The .cdf files of "save_andi_files" are written here, off the tick; a failure is told on
    // the main thread.
    lib::AsynchOpers andi_writer_;
    // Its worker reports through calls_; it ends before them.
    station::Wits0Output wits0_{[this](std::string text) {
        calls_.call([this, text = std::move(text)] { error_reported(text); });
    }};
    // Its workers use the lock and the calculation's times: they end first.
    station::DataSender sender_{lock_,
                                [this] {
                                    return station::DataSender::AnalysisTimes{
                                        calculation_.start_time(), calculation_.calculation_time()};
                                },
                                clock_};
};
