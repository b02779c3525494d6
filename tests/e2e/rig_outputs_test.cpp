// A running station's outputs for other software, each read by an independent reader: WITS0
// frames by a receiver written as rig data systems read them (tests/support/read_wits0.py),
// the ANDI/AIA files by scipy (tests/support/read_andi.py); and "tavro export" beside it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "settings/configuration.h"
#include "settings/ini_file.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string support_dir = std::string(TAVRO_TEST_DATA_DIR) + "/../support/";

std::uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

using e2e::Outcome;

Outcome run(const std::string& command) {
    return e2e::run_command(command);
}

// The program for the station in `home` (an empty folder when no station is meant).
Outcome tavro(const std::string& home, const std::string& args) {
    return run("TAVRO_HOME='" + home + "' '" + std::string(TAVRO_BIN_DIR) + "/tavro' " + args);
}

// The analyses' results in the event lines: analysis number → gas → percent.
std::map<int, std::map<std::string, double>> results_of(const std::string& output) {
    std::map<int, std::map<std::string, double>> out;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(e2e::event_text(line));
        std::string kind, gas;
        double value = 0;
        if (words >> kind >> gas >> value && kind == "result")
            out[e2e::event_analysis(line)][gas] = value;
    }
    return out;
}

std::vector<double> numbers_after(const std::string& text, const std::string& prefix) {
    std::vector<double> v;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) {
            std::istringstream words(line.substr(prefix.size()));
            for (double x; words >> x;) v.push_back(x);
        }
    return v;
}

class RigOutputs : public e2e::StationTest {};

TEST_F(RigOutputs, WitsClientsGetEveryAnalysisAndAndiFilesMatchTheResults) {
    // A demonstration station, then the same station with ANDI files and saved chromatograms
    // on, its WITS0 server moved to a free port by the environment.
    start_tavro({"--headless", "--preset=demo"});
    ASSERT_TRUE(
        e2e::wait_for([&] { return e2e::occurrences(output(), "cycle finished") >= 1; }, 60s))
        << errors();
    ASSERT_EQ(end_station(SIGTERM), 0);
    lib::IniFile ini(home_ + Configuration::settings_file_name);
    ASSERT_TRUE(ini.write_bool("TavroSystem", "save_andi_files", true));
    ASSERT_TRUE(ini.write_bool("TavroSystem", "save_science_values", true));

    const std::uint16_t port = free_port();
    start_tavro({"--headless"}, {{"TAVRO_WITS_PORT", std::to_string(port)}});
    FILE* receiver = ::popen(("/usr/bin/python3 '" + support_dir + "read_wits0.py' 127.0.0.1 " +
                              std::to_string(port) + " 3 60")
                                 .c_str(),
                             "r");
    ASSERT_NE(receiver, nullptr);
    std::vector<std::string> frames;
    char line[8192];
    while (std::fgets(line, sizeof line, receiver)) {
        std::string s = line;
        if (s.rfind("frame ", 0) == 0 && s.find("1212=") != std::string::npos)
            frames.push_back(s.substr(6, s.size() - 7));
    }
    ::pclose(receiver);
    ASSERT_GE(frames.size(), 1u) << errors();

    // "tavro export" beside the running station, on a chromatogram it saved.
    ASSERT_TRUE(e2e::wait_for(
        [&] {
            for (const auto& e : fs::recursive_directory_iterator(home_ + "Analiz"))
                if (e.path().extension() == ".rzg") return true;
            return false;
        },
        30s));
    std::string rzg;
    for (const auto& e : fs::recursive_directory_iterator(home_ + "Analiz"))
        if (e.path().extension() == ".rzg") rzg = e.path().string();
    const Outcome exported =
        tavro(home_, "export chromatogram '" + rzg + "' '" + root_ + "/out.cdf'");
    EXPECT_EQ(exported.status, 0) << exported.err;
    ASSERT_EQ(end_station(SIGTERM), 0);

    // Each frame holds an analysis's values as whole ppm, item by gas, as the station printed.
    const auto results = results_of(output());
    const std::map<std::string, std::string> items{{"1212", "метан"},  {"1213", "этан"},
                                                   {"1214", "пропан"}, {"1216", "бутан"},
                                                   {"1218", "пентан"}, {"1221", "гексан"}};
    for (const std::string& frame : frames) {
        std::map<std::string, long long> got;
        std::istringstream words(frame);
        for (std::string item; words >> item;) got[item.substr(0, 4)] = std::stoll(item.substr(5));
        EXPECT_EQ(got.size(), items.size() + 2) << frame;  // the gases, the date and the time
        bool matched = false;
        for (const auto& [analysis, values] : results) {
            bool all = true;
            for (const auto& [code, gas] : items)
                all =
                    all && values.count(gas) && got[code] == std::llround(values.at(gas) * 10000.0);
            matched = matched || all;
        }
        EXPECT_TRUE(matched) << frame;
    }

    // Every .cdf is a classic netCDF file whose peak amounts are one analysis's results.
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(home_ + "Analiz")) {
        if (e.path().extension() != ".cdf") continue;
        ++files;
        const Outcome read =
            run("/usr/bin/python3 '" + support_dir + "read_andi.py' '" + e.path().string() + "'");
        ASSERT_EQ(read.status, 0) << read.out << read.err;
        EXPECT_EQ(numbers_after(read.out, "magic "), (std::vector<double>{67, 68, 70, 1}));
        const auto amounts = numbers_after(read.out, "var peak_amount >f4 ");
        ASSERT_EQ(amounts.size(), 6u) << read.out;
        bool matched = false;
        for (const auto& [analysis, values] : results) {
            bool all = values.size() >= 6;
            int i = 0;
            for (const char* gas : {"метан", "этан", "пропан", "бутан", "пентан", "гексан"})
                // The file holds floats and the output nine digits: the two roundings of one
                // value may differ in the float's last place.
                all = all && values.count(gas) &&
                      std::fabs(amounts[i++] - values.at(gas)) <=
                          1e-6 * std::max(1.0, std::fabs(values.at(gas)));
            matched = matched || all;
        }
        EXPECT_TRUE(matched) << e.path() << "\n" << read.out << "\nstation output:\n" << output();
    }
    EXPECT_GE(files, 1);
    // The results table as CSV: every analysis of this run is a row, its methane in the
    // first value column with the grid's five decimals and the decimal comma.
    const Outcome table = tavro(home_, "export table '" + root_ + "/t.csv'");
    ASSERT_EQ(table.status, 0) << table.err;
    const std::string csv = e2e::read_file(root_ + "/t.csv");
    EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_GE(e2e::occurrences(csv, "\r\n") - 1, static_cast<int>(results.size()));
    std::vector<double> methane;  // the first value column of every row
    std::istringstream rows(csv);
    std::string header;
    std::getline(rows, header);
    for (std::string row; std::getline(rows, row);) {
        std::vector<std::string> fields;
        std::istringstream cells(row);
        for (std::string f; std::getline(cells, f, ';');) fields.push_back(f);
        ASSERT_GE(fields.size(), 3u) << row;
        std::replace(fields[2].begin(), fields[2].end(), ',', '.');
        methane.push_back(std::stod(fields[2]));
    }
    for (const auto& [analysis, values] : results) {
        if (!values.count("метан")) continue;
        const double v = values.at("метан");
        EXPECT_TRUE(std::any_of(methane.begin(), methane.end(),
                                [v](double m) { return std::fabs(m - v) < 0.000011; }))
            << "analysis " << analysis << ": " << v;
    }
    const Outcome none =
        tavro(home_, "export table --from '2099-01-01 00:00' '" + root_ + "/n.csv'");
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("нет записей"), std::string::npos) << none.err;
    EXPECT_FALSE(fs::exists(root_ + "/n.csv"));

    const Outcome read =
        run("/usr/bin/python3 '" + support_dir + "read_andi.py' '" + root_ + "/out.cdf'");
    EXPECT_EQ(read.status, 0) << read.out;
    EXPECT_EQ(numbers_after(read.out, "var peak_amount >f4 ").size(), 6u);
}

TEST_F(RigOutputs, ExportCommandRefusesWhatItCannotDo) {
    // A folder whose name holds every role switch: "export" is read first, so none of them
    // is taken, and a missing file is said as such.
    const std::string odd = root_ + "/my-station -s -o -d";
    fs::create_directories(odd);
    const std::string empty = root_ + "/no station";
    fs::create_directories(empty);
    struct Case {
        std::string args;
        int status;
        std::string says;  // on standard error (or output for --help)
    };
    const Case cases[] = {
        {"export --help", 0, "tavro export chromatogram"},
        {"export", 2, "Использование"},
        {"export table", 2, "Использование"},
        {"export table '" + odd + "/x.csv'", 1, "нет файла настроек"},
        {"export table --from yesterday '" + odd + "/x.csv'", 2, "не в виде"},
        {"export table '" + odd + "/x.ods'", 2, "неизвестный формат"},
        {"export chromatogram '" + odd + "/x.rzg' '" + odd + "/x.cdf'", 1,
         "не удалось открыть файл"},
        {"export chromatogram '" + odd + "/x.rzg' '" + odd + "/x.xyz'", 2, "неизвестный формат"},
    };
    for (const Case& c : cases) {
        const Outcome r = tavro(empty, c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE((r.err + r.out).find(c.says), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_FALSE(fs::exists(odd + "/x.cdf")) << c.args;
        EXPECT_FALSE(fs::exists(odd + "/x.csv")) << c.args;
    }
    // A file that is not a chromatogram.
    std::ofstream(odd + "/x.rzg") << "not a chromatogram at all";
    const Outcome r = tavro(empty, "export chromatogram '" + odd + "/x.rzg' '" + odd + "/x.cdf'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("не является сохранённой хроматограммой"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(odd + "/x.cdf"));
}

}  // namespace
