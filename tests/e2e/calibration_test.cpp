// Calibration runs against the chromatograph simulator on a pseudo-terminal: the cycle
// controller and the calibration run in this process, as the window drives them, with eight
// gases whose peaks have known areas. A repeat of each series is an outlier (its peaks half as
// high again), and every peak leaves after the stretch the zero levels are taken from; the store
// must get exactly the robust means of the areas measured, the coefficients on screen must follow,
// and the saved file must hold them byte for byte. Runs cut short (cancel, a device that falls
// silent, one that never answers) store nothing.

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "calibration/etalon_procedure.h"
#include "e2e/e2e_support.h"
#include "lib/numstr.h"
#include "lib/sys_exception.h"
#include "settings/configuration.h"
#include "support/synthetic_chromatogram.h"
#include "system/calibration_cycles.h"
#include "system/tavro_system.h"

using namespace std::chrono_literals;
using calib::EtalonProcedure;
using Outcome = EtalonProcedure::Outcome;

namespace {

struct TestGas {
    const char* name;
    const char* short_name;
    synth::Peak peak;  // millivolts
    double percent;    // in the undiluted mixture
};
const TestGas gases[] = {
    {"метан", "C1", {10, 30, 0.4, 0}, 1.0},   {"этан", "C2", {14, 20, 0.4, 0}, 0.5},
    {"пропан", "C3", {18, 15, 0.45, 0}, 0.4}, {"изобутан", "C4i", {22, 12, 0.45, 0}, 0.3},
    {"бутан", "C4", {26, 10, 0.5, 0}, 0.25},  {"изопентан", "C5i", {30, 8, 0.5, 0}, 0.2},
    {"пентан", "C5", {34, 6, 0.55, 0}, 0.15}, {"гексан", "C6", {38, 5, 0.6, 0}, 0.1},
};
constexpr int gas_count = 8;
// The peaks' height in each analysis: the second and the seventh are outliers.
const double scales[] = {1.0, 1.5, 1.02, 1.0, 0.98, 1.03, 1.5, 0.99, 1.01, 0.97};

class Calibration : public e2e::StationTest {
protected:
    void SetUp() override {
        e2e::StationTest::SetUp();
        lib::set_decimal_separator(',');
    }
    void TearDown() override {
        procedure.reset();
        cycles.reset();
        sys.reset();
        lib::set_decimal_separator('\0');
        e2e::StationTest::TearDown();
    }

    // The simulator; returns the device path it prints first.
    std::string start_devsim(const std::string& tag, std::vector<std::string> extra) {
        std::vector<std::string> args{"--type", "0", "--speed", "20", "--lifetime", "300"};
        for (const TestGas& g : gases) {
            char text[128];
            std::snprintf(text, sizeof text, "%s:%g:%g:%g", g.short_name, g.peak.retention_s,
                          g.peak.height, g.peak.width_s);
            args.push_back("--peak");
            args.push_back(text);
        }
        args.insert(args.end(), extra.begin(), extra.end());
        const std::string out = root_ + "/" + tag + ".out";
        running_.push_back(
            e2e::spawn(root_, home_, "devsim", args, out, root_ + "/" + tag + ".err"));
        const std::string path = e2e::first_line(out);
        return path;
    }

    // A controller on that port: a 45 s program, the eight gases with windows of four widths
    // either side of their peaks, and a calibration of two lines to start from.
    void make_station(const std::string& port) {
        config.device_type = device_pg4dm;
        config.apply_device_defaults();
        config.port_name = port;
        config.set_cycle_duration(45);
        sys = std::make_unique<TavroSystem>(config, "");
        sys->set_folder(home_);
        // The results table, and its column list beside it, in the station's folder.
        ASSERT_TRUE(sys->grid().open_table(home_ + "data.tim"));
        sys->gases().gases.clear();
        for (const TestGas& g : gases) {
            const double half = std::max(4 * g.peak.width_s, 1.5);
            sys->gases().gases.emplace_back(g.name, g.short_name,
                                            static_cast<float>(g.peak.retention_s - half),
                                            static_cast<float>(g.peak.retention_s + half), 0xFF);
        }
        sys->gases().reset_working_windows();
        EtalonStorage& store = sys->etalons();
        store.resize(2);
        store.fit_points();
        store.line(0).repeats = 3;
        store.line(1).name = "1 / 10";
        store.line(1).repeats = 7;
        for (int g = 0; g < gas_count; ++g) {
            const auto i = static_cast<std::size_t>(g);
            store.line(0).points[i] = {gases[g].percent, 1000.0 + g};  // from an older run
            store.line(1).points[i] = {gases[g].percent / 10, 0};
        }
        cycles = std::make_unique<CalibrationCycles>(*sys);
        procedure = std::make_unique<EtalonProcedure>(*cycles);
        procedure->open(store);
        procedure->run_ended.connect([this](Outcome o, const std::string& m) {
            outcomes.push_back(o);
            messages.push_back(m);
        });
        // Every finished analysis's areas, as the calculation measured them.
        sys->cycle_finished.connect([this](ResultCodes) {
            std::vector<double> a;
            for (int g = 0; g < gas_count; ++g) {
                const CalculatedGaz* r = sys->calculation().absolute_record(g);
                a.push_back(r ? r->area : -1);
            }
            measured.push_back(a);
        });
    }

    // The host's loop: what the acquisition posted, the 40 ms tick, the run's poll.
    template <class Done>
    bool run_until(Done done, std::chrono::seconds limit = 120s) {
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            sys->calls().process_pending();
            try {
                sys->tick();
            } catch (const SysException& e) {
                errors.push_back(e.what());
            }
            procedure->poll();
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    bool run_line(int k) {
        outcomes.clear();
        messages.clear();
        EXPECT_EQ(procedure->start_run(k), "");
        return run_until([&] { return !outcomes.empty(); });
    }

    Configuration config;
    std::unique_ptr<TavroSystem> sys;
    std::unique_ptr<CalibrationCycles> cycles;
    std::unique_ptr<EtalonProcedure> procedure;
    std::vector<Outcome> outcomes;
    std::vector<std::string> messages;
    std::vector<std::string> errors;
    std::vector<std::vector<double>> measured;
};

// The robust mean written out for the two series: of three, the outlier (the farthest from
// the average) goes; of seven, the outlier and the smallest, then the largest and the
// smallest of what is left.
double mean_of_three_without(const std::vector<double>& a, std::size_t outlier) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (i != outlier) sum += a[i];
    return sum / 2;
}
double mean_of_seven_without(std::vector<double> a, std::size_t outlier) {
    a.erase(a.begin() + static_cast<long>(outlier));
    std::sort(a.begin(), a.end());
    return (a[2] + a[3] + a[4]) / 3;
}

std::string line_text(const std::string& name_field, int repeats,
                      const std::vector<GazEtalPoint>& points) {
    std::string t =
        name_field + " " + std::to_string(repeats) + " " + std::to_string(points.size());
    for (const GazEtalPoint& p : points)
        t += " " + lib::default_real_text(p.concentration) + " " + lib::default_real_text(p.area);
    return t;
}

}  // namespace

TEST_F(Calibration, SeriesOfThreeAndSevenWithAnOutlier) {
    // Cycles 1-3 are the first line's, 4-10 the second's; the second and the seventh are
    // outliers, the others spread a few percent.
    std::vector<std::string> args{"--cycles", "10"};
    for (std::size_t c = 0; c < std::size(scales); ++c) {
        args.push_back("--scale-cycle");
        args.push_back(std::to_string(c + 1) + ":" + std::to_string(scales[c]));
    }
    const std::string pty = start_devsim("devsim", args);
    ASSERT_FALSE(pty.empty()) << e2e::read_file(root_ + "/devsim.err");
    make_station(pty);

    ASSERT_TRUE(run_line(0)) << e2e::read_file(root_ + "/devsim.err");
    ASSERT_EQ(outcomes, std::vector<Outcome>{Outcome::stored}) << messages[0];
    ASSERT_TRUE(run_line(1)) << e2e::read_file(root_ + "/devsim.err");
    ASSERT_EQ(outcomes, std::vector<Outcome>{Outcome::stored}) << messages[0];
    ASSERT_EQ(measured.size(), 10u);
    EXPECT_TRUE(errors.empty());

    // Each area is the peak's true area (half as much again in the outliers).
    for (std::size_t r = 0; r < measured.size(); ++r)
        for (int g = 0; g < gas_count; ++g) {
            const double truth = synth::peak_area(gases[g].peak) * scales[r];
            EXPECT_NEAR(measured[r][static_cast<std::size_t>(g)], truth, truth * 0.03)
                << "analysis " << r + 1 << " gas " << gases[g].short_name;
        }

    std::vector<GazEtalPoint> first, second;
    for (int g = 0; g < gas_count; ++g) {
        std::vector<double> a3, a7;
        for (std::size_t r = 0; r < 3; ++r) a3.push_back(measured[r][static_cast<std::size_t>(g)]);
        for (std::size_t r = 3; r < 10; ++r) a7.push_back(measured[r][static_cast<std::size_t>(g)]);
        first.push_back({gases[g].percent, mean_of_three_without(a3, 1)});
        second.push_back({gases[g].percent / 10, mean_of_seven_without(a7, 3)});
    }
    for (int g = 0; g < gas_count; ++g) {
        const auto i = static_cast<std::size_t>(g);
        EXPECT_DOUBLE_EQ(procedure->lines()[0].points[i].area, first[i].area);
        EXPECT_DOUBLE_EQ(procedure->lines()[1].points[i].area, second[i].area);
        // The coefficient on screen: area per percent.
        EXPECT_EQ(procedure->coefficient_text(1, g),
                  lib::real_to_text(second[i].area / second[i].concentration, 6));
    }
    std::printf("areas measured in the ten analyses, then the true area and the two means:\n");
    for (int g = 0; g < gas_count; ++g) {
        std::printf("  %-4s", gases[g].short_name);
        for (const auto& row : measured) std::printf(" %8.4f", row[static_cast<std::size_t>(g)]);
        std::printf("\n");
    }
    for (int g = 0; g < gas_count; ++g)
        std::printf("  %-4s %10.4f %10.4f %10.4f\n", gases[g].short_name,
                    synth::peak_area(gases[g].peak), first[static_cast<std::size_t>(g)].area,
                    second[static_cast<std::size_t>(g)].area);

    // Committed and saved: the store holds the means, the file the format's bytes.
    procedure->commit(sys->etalons());
    const std::string cal = home_ + "run.cal";
    ASSERT_TRUE(sys->etalons().save(cal));
    EtalonStorage& store = sys->etalons();
    for (int g = 0; g < gas_count; ++g) {
        const auto i = static_cast<std::size_t>(g);
        EXPECT_DOUBLE_EQ(store.line(0).points[i].area, first[i].area);
        EXPECT_DOUBLE_EQ(store.line(1).points[i].area, second[i].area);
    }
    const std::string expected = "[calibration]\r\nsize=2\r\nitem1=\"" +
                                 line_text("\"\"", 3, store.line(0).points) + "\"\r\nitem2=\"" +
                                 line_text("\"1 / 10\"", 7, store.line(1).points) +
                                 "\"\r\n\r\n[main]\r\ninter_type=01000000\r\n"
                                 "Date=00000000C0D5E140\r\ndeg_koeff=1\r\n";
    EXPECT_EQ(e2e::read_file(cal), expected);
    // And the file reads back as the same calibration.
    EtalonStorage again;
    ASSERT_EQ(calib::load_calibration_file(again, cal, gas_count), "");
    ASSERT_EQ(again.line_count(), 2);
    // Fifteen significant digits: the last bits of a double may differ.
    for (int k = 0; k < 2; ++k)
        for (std::size_t i = 0; i < gas_count; ++i) {
            const GazEtalPoint& a = again.line(k).points[i];
            const GazEtalPoint& b = store.line(k).points[i];
            EXPECT_NEAR(a.concentration, b.concentration, b.concentration * 1e-14);
            EXPECT_NEAR(a.area, b.area, b.area * 1e-14);
        }
}

TEST_F(Calibration, RunsCutShortStoreNothing) {
    // Cycle 4 falls silent twenty seconds in.
    const std::string pty = start_devsim("devsim", {"--silence-at", "20", "--fault-cycle", "4"});
    ASSERT_FALSE(pty.empty());
    make_station(pty);
    const auto first = procedure->lines()[0].points;
    const auto second = procedure->lines()[1].points;
    auto unchanged = [&] {
        EXPECT_EQ(procedure->lines()[0].points, first);
        EXPECT_EQ(procedure->lines()[1].points, second);
    };

    // Cancelled during the second repeat; that analysis still runs to its end.
    ASSERT_EQ(procedure->start_run(1), "");
    ASSERT_TRUE(run_until([&] { return procedure->repeat() == 2 && sys->running(); }));
    procedure->cancel();
    EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::cancelled});
    EXPECT_FALSE(procedure->indicator());
    ASSERT_TRUE(run_until([&] { return measured.size() == 2; }));
    unchanged();

    // The device falls silent in the second repeat (the fourth cycle).
    ASSERT_TRUE(run_line(1));
    EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::failed});
    EXPECT_EQ(messages[0], EtalonProcedure::text_connection_lost);
    EXPECT_EQ(errors, std::vector<std::string>{TavroSystem::text_lost_connection});
    unchanged();

    // A device that never answers: the analysis never starts.
    const std::string mute = start_devsim("mute", {"--silent-start"});
    ASSERT_FALSE(mute.empty());
    config.port_name = mute;
    errors.clear();
    ASSERT_TRUE(run_line(0));
    EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::failed});
    EXPECT_EQ(messages[0], EtalonProcedure::text_start_refused);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(TavroSystem::text_no_answer, 0), 0u) << errors[0];
    unchanged();
    sys->stop_for_exit();
}
