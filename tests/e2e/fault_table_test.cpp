// The faults a chromatograph and its line can show, one row each, against the whole headless
// station and the simulator on a pty. Each row says what the operator sees, and checks that
// every published result is in the results table and that the analysis after the fault is
// whole. The station runs analyses one after another; the fault hits the second analysis
// unless it is one of the handshake (which the first start meets).

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "calibration/etalon_storage.h"
#include "e2e/e2e_support.h"
#include "e2e/station_files.h"
#include "records/reg_file.h"
#include "settings/configuration.h"
#include "settings/ini_file.h"
#include "support/synthetic_chromatogram.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using e2e::calibration_percent;
using e2e::TruePeak;
const auto& peaks = e2e::six_peaks;

const char* const no_answer = "error Хроматограф не ответил после запроса!";
const char* const lost = "error Внезапно потеряна связь с хроматографом!";
const char* const foreign = "error Хроматограф присылает кадры не того типа";
const char* const either = "*";  // the row allows an error message or none

struct Row {
    const char* name;
    int station_type;
    int device_type;
    std::vector<std::string> faults;  // devsim arguments
    const char* sees;                 // an event line the operator sees (its start), or ""
    int whole_analyses;               // analyses with results to wait for; 0: none can come
};

// What the operator sees for each fault. Faults inside a run hit the second analysis only.
const Row rows[] = {
    {"silence_at_start", 0, 0, {"--ignore-programs", "2"}, no_answer, 2},
    {"silence_mid_cycle", 0, 0, {"--silence-at", "20", "--fault-cycle", "2"}, lost, 2},
    {"lost_1_2_63_64_frames",
     0,
     0,
     {"--lose", "1@6", "--lose", "2@14", "--lose", "63@26", "--lose", "64@43", "--fault-cycle",
      "2"},
     "",
     3},
    {"corrupt_and_short_frames",
     0,
     0,
     {"--corrupt", "3@7", "--short", "1@20", "--corrupt", "1@42", "--fault-cycle", "2"},
     "",
     3},
    {"stray_bytes_before_ok", 0, 0, {"--stray", "5"}, "", 2},
    {"nine_stray_bytes_before_ok", 0, 0, {"--stray", "9"}, "", 2},
    // The tenth stray byte ends the wait for "OK"; any five bytes after it count as the answer,
    // so the start goes through when the frames follow at once, and fails ("не ответил") when
    // they are late: either way the analyses come.
    {"ten_stray_bytes_before_ok", 0, 0, {"--stray", "10"}, either, 2},
    {"wrong_answer_once", 0, 0, {"--wrong-answer", "1"}, "", 2},
    {"wrong_answer_always", 0, 0, {"--wrong-answer", "1000"}, no_answer, 0},
    {"type_2_frames_read_as_type_0", 0, 0, {"--frame-type", "2", "--fault-cycle", "2"}, foreign, 2},
    {"type_0_frames_read_as_type_2", 2, 2, {"--frame-type", "0", "--fault-cycle", "2"}, foreign, 2},
    {"counter_steps_back",
     0,
     0,
     {"--back", "5@20", "--back", "40@33", "--fault-cycle", "2"},
     "",
     3},
    {"type_2_counter_steps_back", 2, 2, {"--back", "3@20", "--fault-cycle", "2"}, "", 3},
};

class FaultTable : public e2e::StationTest, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override {
        e2e::StationTest::SetUp();
        port_ = root_ + "/ttyCHROM";  // a link to the simulator's pty: replugging re-points it
    }

    // The simulator with the row's faults; the station's port is pointed at its pty.
    void start_devsim(int type, const std::vector<std::string>& extra, int cycles) {
        std::vector<std::string> args{"--type",   std::to_string(type),  "--speed",
                                      "20",       "--lifetime",          "120",
                                      "--cycles", std::to_string(cycles)};
        for (const auto& p : peaks) {
            char text[128];
            std::snprintf(text, sizeof text, "%s:%g:%g:%g", p.name, p.peak.retention_s,
                          p.peak.height, p.peak.width_s);
            args.push_back("--peak");
            args.push_back(text);
        }
        args.insert(args.end(), extra.begin(), extra.end());
        const std::string out = root_ + "/devsim" + std::to_string(++devsims_) + ".out";
        devsim_ = e2e::spawn(root_, home_, "devsim", args, out, out + ".err");
        running_.push_back(devsim_);
        const std::string pty = e2e::first_line(out);
        ASSERT_FALSE(pty.empty());
        std::error_code ignored;
        fs::remove(port_, ignored);
        fs::create_symlink(pty, port_);
    }

    // Analyses one after another, on the port link, with a calibration that maps each true
    // area to calibration_percent.
    void write_station(int type) {
        e2e::write_station_settings(home_, type, port_, 2);
        e2e::write_one_line_calibration(home_);
    }

    std::vector<std::string> lines() const { return e2e::event_lines(output()); }
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& l : lines()) n += l.rfind(prefix, 0) == 0;
        return n;
    }
    bool wait(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
        return e2e::wait_for(done, limit);
    }
    // The absolute results of the last published set, by gas name.
    std::map<std::string, double> last_results() const {
        std::map<std::string, double> values;
        for (const auto& l : lines()) {
            if (l.rfind("result метан ", 0) == 0) values.clear();
            if (l.rfind("result ", 0) == 0) {
                const auto space = l.rfind(' ');
                values[l.substr(7, space - 7)] = std::strtod(l.c_str() + space + 1, nullptr);
            }
        }
        return values;
    }
    // Every published set is a record of the results table, in the order published.
    void expect_results_in_table() const {
        const int published = count("result метан ");
        const std::string folder = table_folder();
        reg_file::File t;
        if (folder.empty()) {
            EXPECT_EQ(published, 0);
            return;
        }
        ASSERT_TRUE(t.open(folder + reg_file::table_file_name));
        EXPECT_EQ(t.count(), published);
    }
    // The folder of data.tim under the station, "" when none was made.
    std::string table_folder() const {
        for (const auto& e : fs::recursive_directory_iterator(home_))
            if (e.path().filename() == reg_file::table_file_name)
                return e.path().parent_path().string() + "/";
        return {};
    }
    void expect_truth() const {
        const auto r = last_results();
        for (const auto& p : peaks) {
            ASSERT_TRUE(r.count(p.name)) << p.name;
            EXPECT_NEAR(r.at(p.name), calibration_percent, calibration_percent * 0.01) << p.name;
        }
    }

    std::string port_;
    pid_t devsim_ = -1;
    int devsims_ = 0;
};

TEST_P(FaultTable, OperatorSeesItAndNothingIsLost) {
    const Row& row = GetParam();
    // One analysis more than needed: a run ended by the station leaves the rest of its frames
    // in the line, which may spoil the start after it as a real line would.
    const int cycles = row.whole_analyses + 2;
    start_devsim(row.device_type, row.faults, cycles);
    write_station(row.station_type);
    start_tavro({"--headless"});
    const int whole = row.whole_analyses;
    if (whole > 0) {
        ASSERT_TRUE(wait([&] { return count("cycle finished -96") >= whole; }))
            << output() << errors();
        expect_truth();  // the analysis after the fault (or with it) is whole
    } else {
        ASSERT_TRUE(wait([&] { return count(row.sees) >= 1; })) << output() << errors();
        std::this_thread::sleep_for(2s);  // nothing comes after it either
        EXPECT_EQ(count("result "), 0);
    }
    if (row.sees == either) {
        // nothing to see for sure
    } else if (*row.sees != '\0') {
        EXPECT_GE(count(row.sees), 1) << output();
    } else {
        EXPECT_EQ(count("error "), 0) << output();
    }
    EXPECT_EQ(end_station(SIGTERM), 0);
    expect_results_in_table();
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row>& row_info) {
                             return std::string(row_info.param.name);
                         });

// The line goes away in the middle of the second analysis (the adapter is pulled) and comes
// back on another pty: the operator is told, the earlier results stay, the next analysis runs.
TEST_F(FaultTable, UnplugAndReplug) {
    start_devsim(0, {"--vanish-at", "20", "--fault-cycle", "2"}, 3);
    write_station(0);
    start_tavro({"--headless"});
    ASSERT_TRUE(wait([&] { return count("cycle finished -96") == 1 && count(lost) == 1; }))
        << output();
    ASSERT_TRUE(wait([&] { return count("error ОШИБКА: Невозможно открыть порт") >= 1; }))
        << output();
    start_devsim(0, {}, 1);  // plugged in again
    ASSERT_TRUE(wait([&] { return count("cycle finished -96") == 2; })) << output();
    expect_truth();
    EXPECT_EQ(end_station(SIGTERM), 0);
    expect_results_in_table();
}

// A device that streams on without its end frame: the run goes on (its points beyond the screen
// are dropped), the station stays answerable and stops at once, and the earlier analysis stays.
TEST_F(FaultTable, FloodWithoutAnEndFrame) {
    start_devsim(0, {"--late-end", "100000", "--fault-cycle", "2"}, 2);
    write_station(0);
    start_tavro({"--headless"});
    ASSERT_TRUE(wait([&] {
        return count("cycle finished -96") == 1 && count("cycle started") == 2;
    })) << output();
    std::this_thread::sleep_for(5s);  // well past the 3 s the analysis should take
    EXPECT_EQ(count("cycle finished"), 1);
    EXPECT_EQ(count("error "), 0);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(end_station(SIGTERM), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    EXPECT_EQ(count("cycle abandoned"), 1);
    expect_results_in_table();
}

}  // namespace
