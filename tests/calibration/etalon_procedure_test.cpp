/*
 * Tests EtalonProcedure, which runs a calibration line as repeated analyses through an
 * AnalysisCycles controller. It combines each gas's areas with robust_mean and keeps the results
 * in its own copy of the lines until commit. FakeCycles lets a test start and end analyses by hand
 * and fire the controller's events. The Procedure fixture opens the run on a two-line store, and
 * run_line drives one line with poll() calls between analyses. The required order is open, then
 * start_run, with poll and analysis events until run_ended fires, then commit and close. Free
 * helpers for numbers, dilutions, grid editing and calibration files are tested too, and a last
 * test drives the run through the real CalibrationCycles with a scripted device.
 */
#include "calibration/etalon_procedure.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../link/tavro_fake_device.h"
#include "lib/numstr.h"
#include "lib/sys_exception.h"
#include "processing/test_folder.h"
#include "settings/configuration.h"
#include "system/calibration_cycles.h"

using calib::EtalonProcedure;
using Outcome = calib::EtalonProcedure::Outcome;
using Areas = std::vector<std::optional<double>>;

namespace {

// The controller as the run sees it, moved by hand: the test says when an analysis starts and
// how it ends.
struct FakeCycles : calib::AnalysisCycles {
    // Returned by gas_count and, through the fixture, by the store's gas_count_source; changing it
    // changes both.
    int gases = 2;
    bool is_running = false;
    bool pending = false;
    bool indicator = false;
    bool refuse = false;  // start() throws
    int starts = 0;
    // One entry per start, holding the indicator as it was at that start, to show the device was
    // told before it started.
    std::vector<bool> indicator_at_start;
    Areas areas;
    boost::signals2::signal<void()> started;
    boost::signals2::signal<void(int)> finished;

    // The start is counted before a refusal throws, so refused starts show in starts too.
    void start() override {
        ++starts;
        indicator_at_start.push_back(indicator);
        if (refuse) throw SysException("ОШИБКА: Невозможно открыть порт");
        is_running = true;
    }
    bool running() const override { return is_running; }
    bool start_pending() const override { return pending; }
    void set_calibration_indicator(bool on) override { indicator = on; }
    int gas_count() const override { return gases; }
    // Gases past the end of areas have no area, so a repeat such as {3} leaves the second gas
    // missing.
    std::optional<double> area(int g) const override {
        return g < static_cast<int>(areas.size()) ? areas[static_cast<std::size_t>(g)]
                                                  : std::nullopt;
    }
    // Firing started or finished calls the procedure's handlers synchronously, inside the test's
    // call.
    boost::signals2::connection on_cycle_started(std::function<void()> f) override {
        return started.connect(std::move(f));
    }
    boost::signals2::connection on_cycle_finished(std::function<void(int)> f) override {
        return finished.connect(std::move(f));
    }

    // Areas, indicator and gases are left as they are.
    void reset() {
        is_running = pending = refuse = false;
        starts = 0;
        indicator_at_start.clear();
    }
    // One analysis as the controller runs it: started, then ended with these areas.
    void analysis(Areas a, int code = rc_end_marker) {
        // started fires first; areas and is_running change before finished, so its handlers see
        // the new areas and no running analysis.
        started();
        areas = std::move(a);
        is_running = false;
        finished(code);
    }
};

class Procedure : public testing::Test {
public:
    Procedure() {
        // Comma decimals are set for the fixture's lifetime and switched off again in the
        // destructor.
        lib::set_decimal_separator(',');
        // Reads cycles.gases at each call, so a later change to 21 gases reaches the store.
        store.gas_count_source = [this] { return cycles.gases; };
        add_line(store, "", 3, {{0.5, 5000}, {0.1, 800}});
        add_line(store, "1 / 10", 3, {{0.05, 0}, {0.01, 0}});
        // The run works on its own copy: the store is unchanged until commit.
        run.open(store);
        run.run_ended.connect([this](Outcome o, const std::string& m) {
            outcomes.push_back(o);
            messages.push_back(m);
        });
    }
    ~Procedure() override { lib::set_decimal_separator('\0'); }

    static void add_line(EtalonStorage& s, const std::string& name, int repeats,
                         std::vector<GazEtalPoint> points) {
        GazEtalLine& l = s.lines.emplace_back();
        l.name = name;
        l.repeats = repeats;
        l.points = std::move(points);
    }
    // Runs line k with one analysis per set of areas; the host polls between them.
    void run_line(int k, const std::vector<Areas>& repeats) {
        // An empty string means the run started.
        ASSERT_EQ(run.start_run(k), "");
        for (const Areas& a : repeats) {
            // The first poll starts the analysis, the second sees it running, then the analysis
            // ends with these areas; a last poll follows the final one.
            run.poll();
            ASSERT_TRUE(cycles.is_running);
            run.poll();
            cycles.analysis(a);
        }
        run.poll();
    }
    std::vector<GazEtalPoint> points(int k) const {
        // Reads the run's copy, not the store.
        return run.lines()[static_cast<std::size_t>(k)].points;
    }

    FakeCycles cycles;
    lib::ManualClock clock;
    EtalonStorage store;
    EtalonProcedure run{cycles, clock};
    std::vector<Outcome> outcomes;
    std::vector<std::string> messages;
};

}  // namespace

TEST(RobustMean, Rules) {
    struct Case {
        std::vector<double> values;
        double mean;
    } cases[] = {
        {{}, 0},
        {{7}, 7},
        {{4, 6}, 5},
        {{100, 102, 150}, 101},  // 150 is farther from 117.33 than 100
        {{150, 102, 100}, 101},
        {{50, 100, 102}, 101},  // the smallest goes
        {{3, 3, 3}, 3},
        {{100, 101, 102, 200}, 101.5},
        {{100, 100, 100, 100, 100, 100}, 100},
        {{1, 2, 3, 4, 5, 6, 7}, 4},  // 7, 1, 6 and 2 left out
        {{5, 4, 3, 1000, 1, 2, 6}, 4},
        {{10, 10, 10, 10, 10, 10, 10, 10, 10, 10}, 10},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(calib::robust_mean(c.values), c.mean) << testing::PrintToString(c.values);
    // Missing areas take no part: three are left, and 150 is the one left out.
    EXPECT_DOUBLE_EQ(calib::robust_mean(Areas{100, std::nullopt, 102, 150}), 101);
    // All missing behaves like the empty list and gives 0.
    EXPECT_DOUBLE_EQ(calib::robust_mean(Areas{std::nullopt, std::nullopt}), 0);
}

// The separator is not set here, yet both comma and dot act as decimal marks; mixed marks, inner
// spaces, trailing letters, a bare exponent and an out-of-range exponent such as 1e999 give no
// value.
TEST(ParseNumber, WhatATechnicianTypes) {
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"1,5", 1.5},
        {" 2.25 ", 2.25},
        {"-3", -3},
        {"1e3", 1000},
        {"0", 0},
        {",5", 0.5},
        {"abc", std::nullopt},
        {"1,2.3", std::nullopt},
        {"1.2.3", std::nullopt},
        {"", std::nullopt},
        {"12a", std::nullopt},
        {",", std::nullopt},
        {"1 000", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"1e999", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(calib::parse_number(c.text), c.value) << c.text;
}

TEST(Dilution, NameAndRememberedConcentrations) {
    // "1 / 10" gives n 1 and m 10; an empty name, a zero numerator or letters give no dilution.
    const auto d = calib::dilution_of("1 / 10");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->n, 1);
    EXPECT_EQ(d->m, 10);
    EXPECT_FALSE(calib::dilution_of(""));
    EXPECT_FALSE(calib::dilution_of("0 / 10"));
    EXPECT_FALSE(calib::dilution_of("a / b"));
    // Commas separate values here, at most the count given; fewer values give a shorter list.
    EXPECT_EQ(calib::remembered_concentrations("5,1.5,0", 2), (std::vector<double>{5, 1.5}));
    EXPECT_EQ(calib::remembered_concentrations("5", 3), (std::vector<double>{5}));
    EXPECT_TRUE(calib::remembered_concentrations("", 3).empty());
}

TEST_F(Procedure, ThreeRepeatsWithAnOutlierStoreTheRobustMeans) {
    // Gas 0 gets 100, 102 and 150: 150 goes, giving 101; the concentration 0.05 stays from the
    // line.
    run_line(1, {{100, 40}, {102, 41}, {150, 42}});
    ASSERT_EQ(outcomes, std::vector<Outcome>{Outcome::stored});
    EXPECT_EQ(cycles.starts, 3);
    EXPECT_DOUBLE_EQ(points(1)[0].area, 101);
    EXPECT_DOUBLE_EQ(points(1)[1].area, 41.5);  // 40 and 42 equally far: the smallest goes
    EXPECT_DOUBLE_EQ(points(1)[0].concentration, 0.05);
    EXPECT_EQ(points(0), store.line(0).points);  // the other line as it was
    // The device was told with every start; it stays told between runs.
    EXPECT_EQ(cycles.indicator_at_start, (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(cycles.indicator);
    // Nothing reaches the store before the commit.
    EXPECT_EQ(store.line(1).points[0].area, 0);
    run.commit(store);
    EXPECT_DOUBLE_EQ(store.line(1).points[0].area, 101);
    // close switches the indicator off again.
    run.close();
    EXPECT_FALSE(cycles.indicator);
}

TEST_F(Procedure, SevenRepeatsAndARepeatWithoutEveryGas) {
    store.line(1).repeats = 7;
    // The repeats are changed in the store, so the run sees them only after open is called again.
    run.open(store);
    // The third repeat has only gas 0, so gas 1 ends with six areas.
    run_line(1, {{1, 10}, {2, 20}, {3}, {400, 40}, {5, 50}, {6, 60}, {7, 70}});
    ASSERT_EQ(outcomes, std::vector<Outcome>{Outcome::stored});
    EXPECT_DOUBLE_EQ(points(1)[0].area, 14.0 / 3);  // 400, 1, 7 and 2 left out
    EXPECT_DOUBLE_EQ(points(1)[1].area, 42.5);      // six areas: 70 and 10 left out
}

TEST_F(Procedure, RunsThatStoreNothing) {
    struct Case {
        const char* what;
        // Each case spoils the second repeat after the first one has ended.
        std::function<void(Procedure&)> spoil;  // during the second repeat
        Outcome outcome;
    } cases[] = {
        {"cancel", [](Procedure& p) { p.run.cancel(); }, Outcome::cancelled},
        {"device silent",
         [](Procedure& p) {
             p.cycles.started();
             p.cycles.is_running = false;  // the controller lost the device: no end event
             p.run.poll();
         },
         Outcome::failed},
        {"start refused by the device",
         [](Procedure& p) {
             p.cycles.is_running = false;  // back to ready without a start event
             p.run.poll();
         },
         Outcome::failed},
        {"start waits for ever",
         [](Procedure& p) {
             p.cycles.is_running = false;
             p.cycles.pending = true;
             p.run.poll();
             // The clock moves 61 seconds while the start stays pending, which ends the run as
             // failed.
             p.clock.advance(std::chrono::seconds(61));
             p.run.poll();
         },
         Outcome::failed},
        {"link error at the end",
         [](Procedure& p) {
             // The analysis ends with rc_bad_frame instead of rc_end_marker.
             p.cycles.analysis({1, 1}, rc_bad_frame);
         },
         Outcome::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // open resets the run's copy from the store for each case.
        run.open(store);
        outcomes.clear();
        cycles.reset();
        ASSERT_EQ(run.start_run(1), "");
        run.poll();
        cycles.analysis({100, 10});
        run.poll();
        ASSERT_TRUE(cycles.is_running);
        c.spoil(*this);
        ASSERT_EQ(outcomes, std::vector<Outcome>{c.outcome});
        EXPECT_FALSE(run.run_going());
        // Nothing from the finished first repeat reaches the run's lines.
        EXPECT_EQ(run.lines()[1].points, store.line(1).points);
        EXPECT_EQ(run.lines()[0].points, store.line(0).points);
        // A late end of the abandoned analysis changes nothing either.
        cycles.analysis({999, 999});
        EXPECT_EQ(run.lines()[1].points, store.line(1).points);
        // A failure leaves the indicator on; only cancel switches it off.
        EXPECT_EQ(cycles.indicator, c.outcome != Outcome::cancelled);
    }
}

TEST_F(Procedure, StartsThatAreRefusedOrWait) {
    cycles.refuse = true;
    // start_run still returns "": the refusal arrives through run_ended, carrying the exception
    // text.
    ASSERT_EQ(run.start_run(0), "");
    EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::failed});
    EXPECT_NE(messages[0].find("Невозможно открыть порт"), std::string::npos);

    // An analysis of another work mode is going: ours is asked only after it.
    cycles.refuse = false;
    // A running analysis of another mode keeps poll from starting ours until it ends.
    cycles.is_running = true;
    cycles.starts = 0;
    ASSERT_EQ(run.start_run(0), "");
    run.poll();
    EXPECT_EQ(cycles.starts, 0);
    cycles.analysis({1, 1});  // not ours
    run.poll();
    EXPECT_EQ(cycles.starts, 1);
    EXPECT_EQ(run.repeat(), 1);
    EXPECT_EQ(run.run_caption(), "Разбавление \"\" попытка №1    ");
    run.cancel();

    EXPECT_NE(run.start_run(5), "");
    // Twenty-one gases are refused before the run starts.
    cycles.gases = 21;
    EXPECT_EQ(run.start_run(0), EtalonProcedure::text_too_many_gases);
    EXPECT_FALSE(run.run_going());
}

TEST_F(Procedure, GridReadBack) {
    // A coefficient is area / (concentration × deg_koeff): 5000 / 0.5 = 10000, with six decimals
    // and a comma.
    EXPECT_EQ(run.coefficient_text(0, 0), "10000,000000");
    EXPECT_EQ(run.coefficient_text(1, 0), "0,000000");
    ASSERT_TRUE(run.set_deg_koeff(2));
    // Zero and negative values are refused and leave deg_koeff as it was.
    EXPECT_FALSE(run.set_deg_koeff(0));
    EXPECT_FALSE(run.set_deg_koeff(-1));
    EXPECT_EQ(run.deg_koeff(), 2);
    // With deg_koeff 2: 5000 / (0.5 × 2) = 5000.
    EXPECT_EQ(run.coefficient_text(0, 0), "5000,000000");
    // A small coefficient shows rounded; untouched, it keeps the exact area.
    run.lines()[0].points[1] = {0.3, 0.0001234567};
    auto grid = [&] {
        std::vector<std::vector<EtalonProcedure::Cell>> g(2);
        for (int k = 0; k < 2; ++k)
            for (int s = 0; s < 2; ++s)
                g[static_cast<std::size_t>(k)].push_back(
                    {run.concentration_text(k, s), run.coefficient_text(k, s)});
        return g;
    };
    auto g = grid();
    // area = concentration × coefficient × deg_koeff, so a coefficient of 0 gives area 0.
    g[0][0].coefficient = "0";  // an edited coefficient of 0: area 0
    g[1][1] = {"0.5", "100"};   // 0.5 x 100 x 2
    // An empty string means every cell was accepted.
    ASSERT_EQ(run.read_back(g), "");
    EXPECT_EQ(run.lines()[0].points[0], (GazEtalPoint{0.5, 0}));
    EXPECT_EQ(run.lines()[0].points[1], (GazEtalPoint{0.3, 0.0001234567}));
    EXPECT_EQ(run.lines()[1].points[1], (GazEtalPoint{0.5, 100}));

    for (const char* bad : {"1,2.5", "abc", ""}) {
        auto b = grid();
        b[1][0].concentration = "7";  // a good edit before the bad cell is not kept either
        b[1][1].coefficient = bad;
        EXPECT_NE(run.read_back(b), "") << bad;
        EXPECT_EQ(run.lines()[1].points[0], (GazEtalPoint{0.05, 0}));
    }
}

// A good file is written through EtalonStorage::save and cut into broken variants. Each broken
// file must give a message with the expected part and leave the store as it was: two lines, the
// first point and deg_koeff 1.0.
TEST_F(Procedure, CalibrationFiles) {
    TestFolder folder;
    EtalonStorage other;
    other.gas_count_source = [] { return 2; };
    add_line(other, "1 / 2", 5, {{1, 2}, {3, 4}});
    other.deg_koeff = 1.5;
    const std::string good = folder.file("good.cal");
    ASSERT_TRUE(other.save(good));
    const std::string bytes = TestFolder::read_bytes(good);

    struct Case {
        const char* name;
        std::string bytes;  // "" : no file
        const char* message;
    } cases[] = {
        {"missing.cal", "", "не найден"},
        {"text.cal", "hello\r\n", "не является файлом калибровки"},
        {"cut.cal", bytes.substr(0, bytes.find("item1") + 20), "повреждён"},
        {"nomain.cal", bytes.substr(0, bytes.find("[main]")), "повреждён"},
        {"items.cal", "[calibration]\r\nsize=2\r\nitem1=\"\"\"\" 3 2 1 2 3 4\"\r\n", "повреждён"},
        {"three.cal",
         "[calibration]\r\nsize=1\r\nitem1=\"a 3 3 1 2 3 4 5 6\"\r\n[main]\r\n"
         "inter_type=01000000\r\nDate=00000000C0D5E140\r\ndeg_koeff=1\r\n",
         "другого списка газов"},
        {"letters.cal",
         "[calibration]\r\nsize=1\r\nitem1=\"a 3 2 1 x 3 4\"\r\n[main]\r\n"
         "inter_type=01000000\r\nDate=00000000C0D5E140\r\ndeg_koeff=1\r\n",
         "повреждён"},
        {"zero.cal",
         "[calibration]\r\nsize=1\r\nitem1=\"a 3 2 1 2 3 4\"\r\n[main]\r\n"
         "inter_type=01000000\r\nDate=00000000C0D5E140\r\ndeg_koeff=0\r\n",
         "повреждён"},
    };
    for (const Case& c : cases) {
        const std::string path = folder.file(c.name);
        if (!c.bytes.empty()) TestFolder::write_bytes(path, c.bytes);
        // The store is loaded for 2 gases.
        const std::string message = calib::load_calibration_file(store, path, 2);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        EXPECT_EQ(store.line_count(), 2) << c.name;
        EXPECT_EQ(store.line(0).points[0], (GazEtalPoint{0.5, 5000})) << c.name;
        EXPECT_EQ(store.deg_koeff, 1.0);
    }
    // A good file replaces the store whole: one line, its name, its points and its deg_koeff.
    EXPECT_EQ(calib::load_calibration_file(store, good, 2), "");
    ASSERT_EQ(store.line_count(), 1);
    EXPECT_EQ(store.line(0).name, "1 / 2");
    EXPECT_EQ(store.line(0).points[1], (GazEtalPoint{3, 4}));
    EXPECT_EQ(store.deg_koeff, 1.5);
}

// The same run against the real controller and a scripted device: the events of the
// controller drive it, and the device sees the indicator in every program.
TEST(ProcedureWithController, IndicatorAndLostDevice) {
    TestFolder folder;
    Configuration config;
    config.adc_bits = 0;
    config.adc_ranges = 1;
    config.adc_input_voltage = 0.001;
    config.port_name = "/dev/ttyTEST";
    TavroSystem sys(config, "");
    sys.set_folder(folder.path());
    // The table lies in the test folder, not the working folder.
    ASSERT_TRUE(sys.grid().open_table(folder.file("data.tim")));  // not in the working folder
    auto script = std::make_shared<FakeDeviceScript>();
    script->frames = steady_frames(400, 1);
    // Each connection makes a new FakeDevice sharing the script, so the test can change the script
    // between repeats.
    sys.link().device_factory = [script] { return std::make_unique<FakeDevice>(script); };
    sys.link().pace_demo = false;
    CalibrationCycles cycles(sys);
    EtalonProcedure run(cycles);
    std::vector<Outcome> outcomes;
    run.run_ended.connect([&](Outcome o, const std::string&) { outcomes.push_back(o); });
    // One line fitted to the station's gases, with 2 repeats.
    sys.etalons().resize(1);
    sys.etalons().fit_points();
    sys.etalons().line(0).repeats = 2;
    run.open(sys.etalons());

    std::vector<std::string> errors;
    // Pumps pending calls, ticks the system and polls the run until done or 10 seconds of wall
    // time pass; SysExceptions from tick are collected, not fatal.
    auto tick_until = [&](auto done) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < give_up) {
            sys.calls().process_pending();
            try {
                sys.tick();
            } catch (const SysException& e) {
                errors.push_back(e.what());
            }
            run.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };

    ASSERT_EQ(run.start_run(0), "");
    ASSERT_TRUE(tick_until([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::stored});
    ASSERT_EQ(script->programs().size(), 2u);
    // Element 8 of every program sent during the run is 1.
    for (const auto& p : script->programs()) EXPECT_EQ(p[8], 1);

    // The device falls silent in the second repeat: nothing stored, the error is the
    // controller's.
    run.lines()[0].points[0].area = 77;
    // Area 77 is set first, so the check after the failure shows the run's lines kept it.
    const auto before = run.lines()[0].points;
    outcomes.clear();
    script->hold_end = true;
    ASSERT_EQ(run.start_run(0), "");
    // The first repeat of this run is the third program; it is held until it shows, and the script
    // is then changed for the next repeat.
    ASSERT_TRUE(tick_until([&] { return script->programs().size() == 3; }));
    script->final_code = rc_timeout;  // the next repeat's device
    script->hold_end = false;
    ASSERT_TRUE(tick_until([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::failed});
    EXPECT_EQ(run.lines()[0].points, before);
    // Exactly one error, the controller's lost-connection text.
    EXPECT_EQ(errors, std::vector<std::string>{TavroSystem::text_lost_connection});

    // Closed: the next analysis is an ordinary one.
    run.close();
    script->final_code = rc_end_marker;
    // After close, a plain cycle start sends a program whose element 8 is 0.
    sys.start_cycle();
    ASSERT_TRUE(tick_until([&] { return script->programs().size() == 5 && !sys.running(); }));
    EXPECT_EQ(script->programs().back()[8], 0);
}
