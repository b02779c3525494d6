// The simulated station of ./run.sh: devsim prepares the station folder for its natural-gas
// show, and the program started in that folder acquires over the pseudo-terminal and reads
// the concentrations the simulated sample stands for. A second start of the simulator keeps
// what the operator changed and only points the station at its new terminal.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calibration/etalon_storage.h"
#include "e2e/e2e_support.h"
#include "settings/configuration.h"
#include "settings/ini_file.h"

using namespace std::chrono_literals;

namespace {

class SimulatedStation : public e2e::StationTest {
protected:
    // devsim preparing the station; the terminal's path.
    std::string start_devsim(const std::string& out) {
        const pid_t pid = e2e::spawn(root_, home_, "devsim",
                                     {"--type", "1", "--natural-gas", "--speed", "20", "--lifetime",
                                      "120", "--cycles", "1", "--station", home_},
                                     root_ + "/" + out, root_ + "/" + out + ".err");
        running_.push_back(pid);
        const std::string path = e2e::first_line(root_ + "/" + out);
        return path;
    }
    std::string settings() const { return home_ + Configuration::settings_file_name; }
};

TEST_F(SimulatedStation, ReadsTheNaturalGasShowItWasPreparedFor) {
    const std::string pty = start_devsim("devsim.out");
    ASSERT_FALSE(pty.empty()) << e2e::read_file(root_ + "/devsim.out.err");
    Configuration prepared;
    prepared.load_from_folder(home_);
    EXPECT_EQ(prepared.port_name, pty);
    EXPECT_EQ(prepared.device_type, device_tiron);
    EXPECT_TRUE(prepared.summ_use && prepared.summ_show_win);
    EXPECT_FALSE(prepared.first_start);
    EXPECT_TRUE(std::filesystem::exists(home_ + EtalonStorage::file_name_default));

    // Analyses one after another, so the test need not wait for the timed start.
    lib::IniFile(settings()).write_string("TavroSystem", "work_mode", "02000000");
    start_tavro({"--headless"});
    ASSERT_TRUE(
        e2e::wait_for([&] { return e2e::occurrences(output(), "cycle finished") >= 1; }, 60s))
        << output() << errors();
    std::map<std::string, double> results;
    for (const std::string& line : e2e::event_lines(output())) {
        if (line.rfind("result ", 0) != 0) continue;
        const auto space = line.rfind(' ');
        results[line.substr(7, space - 7)] = std::strtod(line.c_str() + space + 1, nullptr);
    }
    const std::pair<const char*, double> expected[] = {
        {"метан", 2.5},  {"этан", 0.42},    {"пропан", 0.21},
        {"бутан", 0.11}, {"пентан", 0.055}, {"гексан", 0.03},
    };
    for (const auto& [gas, percent] : expected) {
        ASSERT_TRUE(results.count(gas)) << gas << "\n" << output();
        EXPECT_NEAR(results.at(gas), percent, percent * 0.05) << gas;
    }
    EXPECT_EQ(end_station(SIGTERM), 0);

    // The next start: the operator's work mode stays, the terminal is the new one.
    const std::string next = start_devsim("devsim2.out");
    ASSERT_FALSE(next.empty());
    lib::IniFile ini(settings());
    EXPECT_EQ(ini.read_string("TavroSystem", "work_mode", ""), "02000000");
    EXPECT_EQ(ini.read_string("порт", "имя", ""), next);
}

}  // namespace
