// The headless station with the chromatograph simulator and the registration software stand-in:
// results on all four roads, zero values at exit, remote commands, and the threshold start on
// the station's own total-gas value. The station finds regpeer's ports in TAVRO_REG_TEXT_PORT,
// TAVRO_REG_XML_PORT and TAVRO_STATION_PORT.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "settings/configuration.h"
#include "settings/ini_file.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::occurrences;
using e2e::read_file;

namespace {

// Finds the first `"key":` in a JSON line and reads the integer after it; the offset key.size() +
// 3 skips the two quotes and the colon, so for `"text_port":41234` with key text_port it returns
// 41234, and it returns -1 when the key is absent.
int json_int(const std::string& line, const std::string& key) {
    const auto at = line.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + key.size() + 3);
}

// Adds the simulator and regpeer to the station fixture; every helper pid goes into running_ next
// to the station's.
class StationWithPeer : public e2e::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        // The mailslots folder exists under root_ before any program is spawned.
        fs::create_directories(root_ + "/mailslots");
    }

    // Standard output goes to `out` and standard error to `out` + ".err", so the first output line
    // of a helper can be read from `out` alone.
    pid_t spawn(const std::string& program, std::vector<std::string> args, const std::string& out,
                std::map<std::string, std::string> env = {}) {
        const pid_t pid =
            e2e::spawn(root_, home_, program, std::move(args), out, out + ".err", env);
        running_.push_back(pid);
        return pid;
    }
    template <class Done>
    bool wait_for(Done done, std::chrono::seconds limit = 60s) {
        return e2e::wait_for(done, limit);
    }

    // The simulator's first output line is taken as the terminal path the station must open; if no
    // line arrives within the limit the result of wait_for is ignored and an empty string comes
    // back, which each test rejects with ASSERT_FALSE.
    std::string start_devsim(int cycles) {
        spawn("devsim",
              {"--type", "0", "--speed", "20", "--lifetime", "120", "--cycles",
               std::to_string(cycles)},
              root_ + "/devsim.out");
        std::string pty;
        wait_for([&] {
            const std::string out = read_file(root_ + "/devsim.out");
            if (out.find('\n') == std::string::npos) return false;
            pty = out.substr(0, out.find('\n'));
            return true;
        });
        return pty;
    }
    // regpeer on free ports; the environment that points the station at them.
    std::map<std::string, std::string> start_regpeer(std::vector<std::string> extra) {
        // Port 0 lets regpeer choose free ports and report them in its ready line; `extra` is
        // appended after these options.
        std::vector<std::string> args{"--text-port",    "0", "--xml-port", "0",
                                      "--station-port", "0", "--timeout",  "300"};
        args.insert(args.end(), extra.begin(), extra.end());
        spawn("regpeer", args, peer_log());
        std::string ready;
        // The first log line is the ready line; a key missing from it turns into "-1" in the
        // environment map.
        wait_for([&] {
            const std::string log = read_file(peer_log());
            if (log.find('\n') == std::string::npos) return false;
            ready = log.substr(0, log.find('\n'));
            return true;
        });
        return {{"TAVRO_REG_TEXT_PORT", std::to_string(json_int(ready, "text_port"))},
                {"TAVRO_REG_XML_PORT", std::to_string(json_int(ready, "xml_port"))},
                {"TAVRO_STATION_PORT", std::to_string(json_int(ready, "station_port"))}};
    }
    void write_station(const std::string& port, int work_mode, bool station_threshold = false) {
        Configuration c;
        c.device_type = device_pg4dm;
        c.apply_device_defaults();
        c.port_name = port;
        c.set_cycle_duration(60);
        c.first_start = false;
        c.reg_computer_name = "127.0.0.1";
        c.codes_server_id = 110;
        c.porog_po_summe_type = station_threshold;
        c.porog_po_summe_value = 0.05;
        c.settings_path = home_ + Configuration::settings_file_name;
        ASSERT_TRUE(c.save());
        // work_mode is stored as two hex digits and six zeros: mode 4 gives "04000000", mode 2
        // gives "02000000".
        char mode[16];
        std::snprintf(mode, sizeof mode, "%02X000000", work_mode);
        lib::IniFile(c.settings_path).write_string("TavroSystem", "work_mode", mode);
    }
    pid_t start_station(const std::map<std::string, std::string>& env) {
        return start_tavro({"--headless"}, env);
    }
    int stop_station() { return end_station(SIGTERM); }
    std::string peer_log() const { return root_ + "/regpeer.log"; }
    std::string station_out() const { return out_path(); }
    std::string log() const { return read_file(peer_log()); }
    // Counts the finished-cycle lines in the station's output file; it is reread on every call, so
    // it suits wait_for.
    int finished() const { return occurrences(read_file(station_out()), "cycle finished -96"); }
    int started() const { return occurrences(read_file(station_out()), "cycle started"); }
};

}  // namespace

// Two simulated cycles in work mode 2: each result must reach the mailslot, text and XML roads,
// and stopping the station must send zero values on the text roads but no new XML document.
TEST_F(StationWithPeer, EveryResultReachesAllRoadsAndTheExitSendsZeros) {
    const std::string pty = start_devsim(2);
    ASSERT_FALSE(pty.empty());
    write_station(pty, 2);
    start_station(start_regpeer({}));
    ASSERT_TRUE(wait_for([&] { return finished() == 2; })) << read_file(station_out());
    ASSERT_TRUE(wait_for([&] { return occurrences(log(), "<id>110</id>") >= 2; })) << log();
    const std::string during = log();
    EXPECT_GE(occurrences(during, "{\"road\":\"mailslot\""), 2);
    EXPECT_GE(occurrences(during, "\"valid\":true,\"text\":\"метан_абс="), 2);
    // Two cycles on two roads (mailslot and text) give at least four result texts.
    EXPECT_GE(occurrences(during, "\"text\":\"метан_абс="), 4);  // mailslot and text
    EXPECT_EQ(read_file(home_ + "gas_out.rbn").size(), 44u);
    // The XML count taken before the stop is compared after it to show the exit adds none.
    const int documents = occurrences(during, "{\"road\":\"xml\"");

    EXPECT_EQ(stop_station(), 0);
    // After SIGTERM exactly two zero-value texts are expected, one per text road.
    ASSERT_TRUE(wait_for([&] { return occurrences(log(), "\"text\":\"метан_абс=0\\r\\n") == 2; }))
        << log();
    const std::string after = log();
    EXPECT_EQ(occurrences(after, "{\"road\":\"xml\""), documents);  // nothing on 17235 at exit
}

// The station starts in manual mode 0; only the peer's commands (mode 3, then a start with a
// depth) can begin a cycle, so one started cycle shows they took effect.
TEST_F(StationWithPeer, RemoteModeAndStartCommandsTakeEffect) {
    const std::string pty = start_devsim(1);
    ASSERT_FALSE(pty.empty());
    write_station(pty, 0);
    // Manual mode: the peer switches to the depth-mark mode, then marks a depth.
    start_station(start_regpeer({"--command", "operation=mode;value=3", "--command",
                                 "operation=start;depth=1500,25", "--command-delay", "1000",
                                 "--command-interval", "500"}));
    ASSERT_TRUE(wait_for([&] { return started() >= 1; })) << read_file(station_out()) << log();
    EXPECT_EQ(stop_station(), 0);
}

// Threshold mode 4 with the station's own total-gas threshold of 0.05: while the peer serves 0,01
// at least three value requests pass with no cycle, and serving 1,5 must start one.
TEST_F(StationWithPeer, ThresholdModeStartsOnTheStationsTotalGas) {
    const std::string pty = start_devsim(1);
    ASSERT_FALSE(pty.empty());
    write_station(pty, 4, true);
    const std::string values = root_ + "/values.txt";
    // The temporary stream truncates the file and closes at the end of the statement, so regpeer
    // rereads the new value at its next request.
    std::ofstream(values) << "сумм_газ3=0,01\n";
    start_station(start_regpeer({"--values-file", values}));
    ASSERT_TRUE(wait_for([&] { return occurrences(log(), "\"request\":\"0100000000\"") >= 3; }))
        << log();
    EXPECT_EQ(started(), 0);  // below the threshold 0.05
    std::ofstream(values) << "сумм_газ3=1,5\n";
    ASSERT_TRUE(wait_for([&] { return started() >= 1; })) << read_file(station_out());
    EXPECT_EQ(stop_station(), 0);
}
