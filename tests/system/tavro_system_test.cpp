#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../link/tavro_fake_device.h"
#include "lib/clock.h"
#include "lib/datetime.h"
#include "lib/sys_exception.h"
#include "platform/mailslot.h"
#include "settings/configuration.h"
#include "settings/ini_file.h"
#include "system/tavro_system.h"

namespace fs = std::filesystem;

namespace {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "tavro-sys-XXXXXX").string();
        path_ = std::string(::mkdtemp(pattern.data())) + "/";
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A controller in a folder of its own, with a scripted device and a clock the test moves.
class System : public ::testing::Test {
protected:
    System() : sys(config, folder.path() + "chromatograph", station::default_station_port, clock) {
        config.adc_bits = 0;
        config.adc_ranges = 1;
        config.adc_input_voltage = 0.001;
        config.port_name = "/dev/ttyTEST";
        sys.set_folder(folder.path());
        sys.link().device_factory = [this] { return std::make_unique<FakeDevice>(script); };
        sys.link().pace_demo = false;
        sys.information.connect([this](const std::string& caption, const std::string& text) {
            events.push_back("inform " + caption + ": " + text);
        });
        sys.cycle_started.connect([this] { events.push_back("started"); });
        sys.cycle_finished.connect(
            [this](ResultCodes code) { events.push_back("finished " + std::to_string(code)); });
        sys.calculation().calculated.connect([this](const std::vector<CalculatedGaz>& r, float) {
            events.push_back("calculated " + std::to_string(r.size()));
        });
        script->frames = steady_frames(400, 1);
    }

    // One tick after draining what the acquisition posted; a thrown message is recorded.
    void tick() {
        sys.calls().process_pending();
        try {
            sys.tick();
        } catch (const SysException& e) {
            events.push_back(std::string("error ") + e.what());
        }
    }
    // Ticks until `done` holds (at most a few seconds).
    template <class Done>
    bool tick_until(Done done) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Ticks `n` times; the ticks at which the device was asked to open.
    std::vector<int> ticks_with_an_open_attempt(int n) {
        std::vector<int> attempts;
        for (int t = 0; t < n; ++t) {
            const int before = script->open_attempts.load();
            tick();
            // Let the run's thread post its end before the next tick drains the queue.
            while (!sys.link().idle() && !sys.calls().has_pending())
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            if (script->open_attempts.load() != before) attempts.push_back(t);
        }
        return attempts;
    }
    static std::vector<int> gaps_between(const std::vector<int>& ticks) {
        std::vector<int> gaps;
        for (std::size_t i = 1; i < ticks.size(); ++i) gaps.push_back(ticks[i] - ticks[i - 1]);
        return gaps;
    }
    int count(const std::string& event) const {
        int n = 0;
        for (const auto& e : events) n += e == event;
        return n;
    }
    void send(const std::string& text) {
        ASSERT_TRUE(platform::mailslot_write(folder.path() + "chromatograph", text));
    }

    TempFolder folder;
    Configuration config;
    std::shared_ptr<FakeDeviceScript> script = std::make_shared<FakeDeviceScript>();
    // The acquisition thread reads it too (the start time of every run).
    lib::ManualClock clock{lib::encode_date_time(2026, 5, 4, 10, 0, 30)};
    std::vector<std::string> events;
    TavroSystem sys;
};

}  // namespace

TEST_F(System, ManualModeStartsOnlyWhenAsked) {
    for (int i = 0; i < 5; ++i) tick();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(sys.mode_text(), "Ручной режим");

    sys.start_cycle();
    EXPECT_EQ(sys.state(), 0);
    ASSERT_TRUE(tick_until([&] { return sys.state() == 1; }));
    EXPECT_EQ(events, (std::vector<std::string>{"started", "finished -96"}));
    ASSERT_EQ(script->programs().size(), 1u);
    EXPECT_EQ(script->programs()[0],
              (std::array<std::int32_t, 9>{2, 23, 30, 35, 55, 70, 120, 0, 0}));
    sys.calibration_running = true;
    sys.start_cycle();
    ASSERT_TRUE(tick_until([&] { return count("started") == 2; }));
    EXPECT_EQ(script->programs().back()[8], 1);
}

TEST_F(System, ContinuousModeStartsAgainAfterEachEnd) {
    sys.set_work_mode(TavroSystem::mode_continuous);
    ASSERT_TRUE(tick_until([&] { return count("finished -96") == 3; }));
    EXPECT_EQ(events[0], "started");
    EXPECT_EQ(events[1], "finished -96");
    EXPECT_EQ(events[2], "started");
}

TEST_F(System, TimedModeStartsAfterThePeriod) {
    sys.set_work_mode(TavroSystem::mode_timed);
    sys.time_mode_period = 2;
    EXPECT_EQ(sys.mode_text(), "Временной режим");
    int ticks = 0;
    while (sys.state() == 1 && ticks < 10) {
        tick();
        ++ticks;
        clock.advance(std::chrono::seconds(1));  // one new second per tick
    }
    // The counter passes 2 at the third tick; the fourth starts.
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(sys.seconds_since_start(), 1);  // reset by the start, counted on
}

TEST_F(System, DepthMarkRunsEntryCyclesThenOneCalculated) {
    // 41 points: enough for the zero levels, which only a calculated cycle computes.
    script->frames = steady_frames(41 * 50, 1);
    sys.set_work_mode(TavroSystem::mode_depth_mark);
    std::vector<bool> calculated;
    std::vector<std::string> texts;
    sys.cycle_started.connect([&] { texts.push_back(sys.mode_text()); });
    sys.cycle_finished.connect(
        [&](ResultCodes) { calculated.push_back(sys.calculation().zero_done()); });

    send("operation=start\r\ndepth=1234,5");
    ASSERT_TRUE(tick_until([&] { return count("finished -96") == 4; }));
    tick();
    EXPECT_EQ(count("started"), 4);
    EXPECT_EQ(calculated, (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(texts, (std::vector<std::string>{"Вход в режим #3", "Вход в режим #2",
                                               "Вход в режим #1", "По метке глубины"}));
    EXPECT_FLOAT_EQ(sys.current_depth(), 1234.5f);
    clock.advance(std::chrono::seconds(9));
    tick();
    EXPECT_FLOAT_EQ(sys.current_depth(), 1234.5f);
    clock.advance(std::chrono::seconds(1));
    tick();
    EXPECT_EQ(sys.current_depth(), 0.0f);  // held for 10 seconds
}

TEST_F(System, DepthMarkWithoutEntryCyclesAndDuringACycle) {
    sys.max_depth_counter = 0;
    sys.set_work_mode(TavroSystem::mode_depth_mark);
    script->hold_end = true;
    send("operation=start");
    tick();
    EXPECT_EQ(sys.state(), 0);
    EXPECT_EQ(sys.mode_text(), "По метке глубины");
    send("operation=start\ndepth=99");  // not queued while the cycle runs
    for (int i = 0; i < 3; ++i) tick();
    script->hold_end = false;
    ASSERT_TRUE(tick_until([&] { return count("finished -96") == 1; }));
    for (int i = 0; i < 5; ++i) tick();
    EXPECT_EQ(count("started"), 1);
    EXPECT_FLOAT_EQ(sys.current_depth(), 99.0f);
}

TEST_F(System, WarmUpIsTwoShortCyclesAndALongOne) {
    struct Case {
        DeviceType type;
        int duration_index;
        std::vector<int> durations;
        int heating_index;
        std::vector<int> heating;
    };
    for (const Case& c : {Case{device_pg4dm, 6, {65, 65, 120}, -1, {}},
                          Case{device_tiron, 4, {65, 65, 120}, 2, {63, 63, 70}}}) {
        SCOPED_TRACE(c.type);
        config.device_type = c.type;
        script->clear_programs();
        const auto stored = config.program_times;
        std::vector<std::string> texts;
        boost::signals2::scoped_connection on_start =
            sys.cycle_started.connect([&] { texts.push_back(sys.mode_text()); });
        sys.start_warmup();
        EXPECT_EQ(sys.warmup_left(), 3);
        ASSERT_TRUE(tick_until([&] { return sys.warmup_left() == 0 && sys.state() == 1; }));
        // The program of each warm-up cycle was taken when its start was asked, before the
        // configuration got its own values back.
        const auto programs = script->programs();
        ASSERT_EQ(programs.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(programs[i][c.duration_index], c.durations[i]);
            if (c.heating_index >= 0) {
                EXPECT_EQ(programs[i][c.heating_index], c.heating[i]);
            }
        }
        EXPECT_EQ(texts,
                  (std::vector<std::string>{"Прогрев колонок 1 из 3", "Прогрев колонок 2 из 3",
                                            "Прогрев колонок 3 из 3"}));
        EXPECT_EQ(config.program_times, stored);
    }
}

TEST_F(System, WarmUpIsRefusedDuringACycle) {
    sys.start_cycle();
    sys.start_warmup();
    EXPECT_EQ(sys.warmup_left(), 0);
    EXPECT_EQ(events.back(),
              "inform Сообщение: Для запуска режима прогрева дождитесь завершения цикла работы "
              "хроматографа");
}

TEST_F(System, LinkFailuresThrowTheOperatorsMessagesFromALaterTick) {
    struct Case {
        bool opens, answers;
        std::string error;
    };
    const Case cases[] = {
        {true, false, "error Хроматограф не ответил после запроса!"},
        {false, true,
         "error ОШИБКА: Невозможно открыть порт /dev/ttyTEST. Возможно он отсутствует на "
         "компьютере, или занят другим устройством."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        events.clear();
        script->opens = c.opens;
        script->answers = c.answers;
        sys.start_cycle();  // returns at once; the outcome comes with a tick
        ASSERT_TRUE(tick_until([&] { return !events.empty(); }));
        EXPECT_EQ(events, (std::vector<std::string>{c.error}));
        EXPECT_EQ(sys.state(), 1);
        EXPECT_TRUE(sys.link().idle());
    }
}

// A device that never answers: the tick goes on while the handshake waits on the link's
// thread, nothing starts twice meanwhile, and the failure leaves no trace in the records.
TEST_F(System, TickReturnsWhileTheDeviceHoldsItsAnswer) {
    ASSERT_TRUE(sys.grid().open_table(folder.path() + "data.tim"));
    script->hold_answer();
    script->answers = false;
    sys.set_work_mode(TavroSystem::mode_continuous);
    tick();
    ASSERT_TRUE(script->wait_in_handshake());
    for (int i = 0; i < 5; ++i) tick();  // each returns while the device still holds its answer
    EXPECT_TRUE(script->in_handshake());
    EXPECT_EQ(sys.state(), 0);  // shown as running: no second start meanwhile
    sys.start_cycle();
    sys.set_work_mode(TavroSystem::mode_continuous);
    sys.start_warmup();
    tick();
    EXPECT_EQ(script->open_attempts.load(), 1);
    EXPECT_EQ(sys.warmup_left(), 0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("inform ", 0), 0u);  // the warm-up waits for the cycle
    events.clear();

    script->release_answer();
    ASSERT_TRUE(tick_until([&] { return !events.empty(); }));
    EXPECT_EQ(events, (std::vector<std::string>{"error Хроматограф не ответил после запроса!"}));
    for (int i = 0; i < 5; ++i) tick();
    EXPECT_EQ(events.size(), 1u);  // shown once; the next attempt waits
    EXPECT_EQ(sys.grid().table.count(), 0);
    EXPECT_EQ(sys.history().count(), 0);
}

// After failed starts the automatic modes pause, 1 s (25 ticks) doubling up to 30 s; the
// operator's start tries at once.
TEST_F(System, ContinuousModeBacksOffWithoutAPort) {
    script->opens = false;
    sys.set_work_mode(TavroSystem::mode_continuous);
    std::vector<int> attempts = ticks_with_an_open_attempt(3000);
    std::vector<int> gaps = gaps_between(attempts);
    // The failure reaches the tick after the attempt, then the pause, then the next attempt.
    EXPECT_EQ(gaps, (std::vector<int>{27, 52, 102, 202, 402, 752, 752}));
    EXPECT_EQ(static_cast<std::size_t>(count(events[0])), attempts.size());
    EXPECT_EQ(events.size(), attempts.size());

    const int before = script->open_attempts.load();
    sys.start_cycle();
    while (script->open_attempts.load() == before)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(tick_until([&] { return events.size() == attempts.size() + 1; }));

    // A device that is back starts at the next automatic attempt, and the pause is over.
    script->opens = true;
    ASSERT_TRUE(tick_until([&] { return count("started") == 1; }));
    ASSERT_TRUE(tick_until([&] { return count("started") == 2; }));
}

// The built-in analyzer of a type-1 device is read between analyses; without its port the
// reading is tried again after the same pauses, not at every tick.
TEST_F(System, TotalGasReadingOfATypeOneDeviceBacksOffWithoutAPort) {
    config.device_type = device_tiron;
    config.summ_use = true;
    script->opens = false;
    std::vector<int> gaps = gaps_between(ticks_with_an_open_attempt(400));
    EXPECT_EQ(gaps, (std::vector<int>{26, 51, 101, 201}));
    EXPECT_TRUE(events.empty());  // the operator starts analyses; nothing to tell meanwhile
}

TEST_F(System, LostConnectionEndsTheCycleWithoutItsEvent) {
    struct Case {
        ResultCodes code;
        std::string error;
    };
    const Case cases[] = {
        {rc_timeout, "error Внезапно потеряна связь с хроматографом!"},
        {rc_foreign_frames,
         "error Хроматограф присылает кадры не того типа, что указан в настройках (тип прибора "
         "0): анализ прерван"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        events.clear();
        script->final_code = c.code;
        sys.start_warmup();
        ASSERT_TRUE(tick_until([&] { return sys.state() == 0; }));
        ASSERT_TRUE(tick_until([&] { return sys.state() == 1; }));
        EXPECT_EQ(events, (std::vector<std::string>{"started", c.error}));
        EXPECT_EQ(sys.warmup_left(), 3);  // only a normal end counts
    }
}

TEST_F(System, StartWaitsForTheTotalGasRunOfATypeOneDevice) {
    config.device_type = device_tiron;
    config.summ_use = true;
    AcqFrame announce;
    announce.status = 4;
    announce.counter = 1;
    script->frames = {announce};
    tick();  // ready and idle: the total-gas mode starts
    EXPECT_TRUE(sys.link().summator_mode());
    sys.start_cycle();
    EXPECT_TRUE(sys.pending_start());
    EXPECT_EQ(sys.state(), 1);
    script->frames = steady_frames(400, 1);
    ASSERT_TRUE(tick_until([&] { return count("started") == 1; }));
    EXPECT_EQ(script->summator_commands.load(), 1);
    EXPECT_FALSE(sys.pending_start());
    EXPECT_FALSE(sys.link().summator_mode());
}

TEST_F(System, TotalGasModeNeedsAnAnalyzerAndStartsAboveTheThreshold) {
    int changes = 0;
    boost::signals2::scoped_connection counting = sys.mode_changed.connect([&] { ++changes; });
    sys.set_work_mode(TavroSystem::mode_total_gas);
    EXPECT_EQ(sys.work_mode, TavroSystem::mode_manual);
    EXPECT_EQ(changes, 1);

    config.porog_po_summe_type = true;
    config.porog_po_summe_value = 0.05;
    double station = 0.04;
    sys.station_total_gas = [&] { return station; };
    sys.set_work_mode(TavroSystem::mode_total_gas);
    EXPECT_EQ(sys.work_mode, TavroSystem::mode_total_gas);
    EXPECT_EQ(sys.mode_text(), "По газосумматору");
    tick();
    EXPECT_EQ(sys.state(), 1);
    station = 0.06;
    tick();
    EXPECT_EQ(sys.state(), 0);
}

TEST_F(System, DemonstrationPublishesEveryAnalysis) {
    config.demo = true;
    config.adc_bits = 14;
    config.adc_ranges = 4;
    config.adc_input_voltage = 2.5;
    sys.start_cycle();
    ASSERT_TRUE(tick_until([&] { return sys.state() == 1; }));
    EXPECT_EQ(events, (std::vector<std::string>{"started", "calculated 13", "finished -100"}));
    EXPECT_EQ(sys.calculation().zero_level(0), -10);
    EXPECT_EQ(sys.link().floor[0], -10);  // the zero levels bound the next analysis
    EXPECT_EQ(script->opened.load(), 0);
}

// The results reach the table before the daily file; a normal end puts the chromatogram in the
// history and, with the science values on, in a saved file; a run without results adds nothing.
TEST_F(System, AnalysisReachesTheRecords) {
    config.demo = true;
    config.adc_bits = 14;
    config.adc_ranges = 4;
    config.adc_input_voltage = 2.5;
    sys.save_science_values = true;
    ASSERT_TRUE(sys.grid().open_table(folder.path() + "data.tim"));
    bool daily_before_table = true;
    sys.grid().grid_changed.connect([&] {
        daily_before_table = fs::exists(sys.text_folder()) && !fs::is_empty(sys.text_folder());
    });
    sys.start_cycle();
    EXPECT_EQ(sys.view().point_count(), 0);
    ASSERT_TRUE(tick_until([&] { return sys.state() == 1; }));
    EXPECT_FALSE(daily_before_table);
    EXPECT_EQ(sys.grid().table.count(), 1);
    ASSERT_EQ(std::distance(fs::directory_iterator(sys.text_folder()), fs::directory_iterator()),
              1);
    EXPECT_EQ(sys.history().count(), 1);
    EXPECT_EQ(sys.view().point_count(), sys.link().point_count());
    EXPECT_FALSE(sys.view().marks().empty());
    int saved = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder.path() + "Analiz"))
        saved += e.path().extension() == ".rzg";
    EXPECT_EQ(saved, 1);

    // A lost connection: nothing of the run reaches the history.
    config.demo = false;
    script->final_code = rc_timeout;
    sys.start_cycle();
    ASSERT_TRUE(tick_until([&] { return count("started") == 2; }));
    EXPECT_EQ(sys.view().point_count(), 0);  // the view starts empty
    ASSERT_TRUE(tick_until([&] { return sys.state() == 1; }));
    EXPECT_EQ(sys.history().count(), 1);
}

TEST_F(System, StopForExitAbandonsTheRunSilently) {
    script->hold_end = true;  // a cycle still going
    sys.start_cycle();
    ASSERT_TRUE(tick_until([&] { return count("started") == 1; }));
    EXPECT_TRUE(sys.stop_for_exit());
    EXPECT_EQ(sys.state(), 1);
    EXPECT_TRUE(sys.link().idle());
    tick();
    EXPECT_EQ(events, (std::vector<std::string>{"started"}));
    EXPECT_FALSE(sys.stop_for_exit());
}

TEST_F(System, StopForExitCutsTheHandshakeShort) {
    script->hold_answer();  // the device would keep us waiting
    sys.set_work_mode(TavroSystem::mode_continuous);
    tick();
    ASSERT_TRUE(script->wait_in_handshake());
    EXPECT_TRUE(sys.stop_for_exit());
    EXPECT_FALSE(script->in_handshake());
    EXPECT_EQ(script->closed.load(), 1);
    EXPECT_EQ(sys.state(), 1);
    sys.set_work_mode(TavroSystem::mode_manual);
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(sys.history().count(), 0);
}

TEST_F(System, RemoteCommands) {
    sys.work_mode = TavroSystem::mode_continuous;
    sys.start_cycle();  // the commands act in any state
    send("OPERATION=MODE\r\nvalue=1");
    send("time_period=150\nDepth=0.5");  // two messages in one tick
    tick();
    EXPECT_EQ(sys.work_mode, 1);
    EXPECT_EQ(sys.time_mode_period, 0);  // taken at the next poll
    EXPECT_EQ(sys.current_depth(), 0.0f);
    tick();
    EXPECT_EQ(sys.time_mode_period, 150);
    send("operation=mode\rtime_period=x");
    send(std::string("operation=nothing\0depth=5", 25));
    send("");
    tick();
    EXPECT_EQ(sys.work_mode, 2);  // no value: continuous
    EXPECT_EQ(sys.time_mode_period, 150);

    // Off: the messages wait and are taken once it is on again.
    config.remote_control = false;
    send("operation=mode\nvalue=0");
    tick();
    EXPECT_EQ(sys.work_mode, 2);
    config.remote_control = true;
    tick();
    EXPECT_EQ(sys.work_mode, 0);

    // A slave in mode 5 reads nothing, and a mode message never leaves mode 5.
    sys.work_mode = TavroSystem::mode_from_main;
    config.master_window_handle = 1234;
    send("operation=mode\nvalue=2");
    tick();
    EXPECT_EQ(sys.work_mode, 5);
    config.master_window_handle = 0;
    tick();
    EXPECT_EQ(sys.work_mode, 5);
}

TEST_F(System, SettingsRoundTripAndFolderFiles) {
    EXPECT_EQ(sys.calibration_file(), folder.path() + "calibr.ini");
    EXPECT_EQ(sys.history_file(), folder.path() + "tavro2.history");
    EXPECT_EQ(sys.settings_file(), folder.path() + "хроматограф.ini");
    EXPECT_EQ(sys.text_folder(), folder.path() + "TextData");

    sys.work_mode = 3;
    sys.time_mode_period = 600;
    sys.max_depth_counter = 2;
    sys.save_all_values = false;
    sys.save_science_values = true;
    ASSERT_TRUE(sys.save_all());
    {
        lib::IniFile ini(sys.settings_file());
        EXPECT_EQ(ini.read_string("TavroSystem", "work_mode", ""), "03000000");
        EXPECT_EQ(ini.read_string("TavroSystem", "time_mode_period", ""), "600");
        EXPECT_EQ(ini.read_string("TavroSystem", "save_all_values", ""), "0");
    }
    EXPECT_TRUE(fs::exists(sys.calibration_file()));

    Configuration other_config;
    TavroSystem other(other_config, "");
    int changes = 0;
    boost::signals2::scoped_connection counting = other.mode_changed.connect([&] { ++changes; });
    other.set_folder(folder.path());
    other.load_all();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(other.work_mode, 3);
    EXPECT_EQ(other.time_mode_period, 600);
    EXPECT_EQ(other.max_depth_counter, 2);
    EXPECT_FALSE(other.save_all_values);
    EXPECT_TRUE(other.save_science_values);
    EXPECT_EQ(other.gases().count(), 6);
}

namespace {

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// A settings or calibration file that cannot be read is not replaced by defaults at exit
// without a copy: the copy is kept, and the problem is told once.
TEST_F(System, DamagedFilesAreKeptToldOnceAndStillSaved) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"calibr.ini", std::string("\x01\x02\x00garbage\xFF", 11)},
        {"хроматограф.ini", "[Газы]\r\nколичество=8\r\nметан_нач"},  // cut in a key
        {"tavro2.history", ""},                                      // made huge below
    };
    lib::IniFile::take_damage_reports();
    for (const Case& c : cases) {
        std::ofstream(folder.path() + c.name, std::ios::binary) << c.bytes;
    }
    fs::resize_file(folder.path() + "tavro2.history", 200u << 20);
    // A temporary file a killed run left beside the calibration goes at start.
    std::ofstream(folder.path() + "calibr.ini.~999999999-0.tmp") << "[half";

    Configuration other_config;
    TavroSystem other(other_config, "");
    other.set_folder(folder.path());
    other.load_all();
    EXPECT_FALSE(fs::exists(folder.path() + "calibr.ini.~999999999-0.tmp"));
    const std::vector<std::string> problems = other.take_load_problems();
    EXPECT_EQ(problems.size(), 3u);
    EXPECT_TRUE(other.take_load_problems().empty());  // told once
    std::vector<std::string> saved_errors;
    boost::signals2::scoped_connection errors =
        other.error_reported.connect([&](const std::string& t) { saved_errors.push_back(t); });
    EXPECT_TRUE(other.save_all());
    EXPECT_TRUE(saved_errors.empty());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> kept;
        for (const auto& e : fs::directory_iterator(folder.path()))
            if (e.path().filename().string().rfind(std::string(c.name) + ".damaged-", 0) == 0)
                kept.push_back(e.path().string());
        ASSERT_EQ(kept.size(), 1u);
        if (std::string(c.name) != "tavro2.history") {
            EXPECT_EQ(file_bytes(kept[0]), c.bytes);
        }
        bool named = false;
        for (const std::string& p : problems) named = named || p.find(kept[0]) != std::string::npos;
        EXPECT_TRUE(named);
    }
    // The next start finds sound files and nothing to tell.
    Configuration third_config;
    TavroSystem third(third_config, "");
    third.set_folder(folder.path());
    third.load_all();
    EXPECT_TRUE(third.take_load_problems().empty());
}
