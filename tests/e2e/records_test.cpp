// The headless demonstration station fills every record file, and a station killed in the
// middle of a run leaves every one of them loadable by the program's own loaders.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "chromatogram/my_graphics.h"
#include "records/chromatogram_section.h"
#include "e2e/e2e_support.h"
#include "processing/gaz_options.h"
#include "records/byte_io.h"
#include "records/history.h"
#include "records/reg_file.h"
#include "records/rzg_saver.h"
#include "settings/configuration.h"
#include "settings/ini_file.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::occurrences;
using e2e::read_file;

namespace {

class DemoRecords : public e2e::StationTest {
protected:
    void start_station(std::vector<std::string> args) { start_tavro(std::move(args)); }
    template <class Done>
    bool wait_for(Done done) {
        return e2e::wait_for(done, 40s);
    }
    int finished() const { return occurrences(output(), "cycle finished -100"); }
    int started() const { return occurrences(output(), "cycle started"); }

    std::string data_folder() const { return home_ + "default/default/"; }
    // The daily text files (one a day; a run across midnight makes two).
    std::vector<std::string> daily_files() const {
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(home_ + "TextData"))
            if (e.path().extension() == ".txt") files.push_back(e.path().string());
        return files;
    }
    std::vector<std::string> saved_chromatograms() const {
        std::vector<std::string> files;
        if (!fs::exists(home_ + rzg_folder_name)) return files;
        for (const auto& e : fs::recursive_directory_iterator(home_ + rzg_folder_name))
            if (e.path().extension() == ".rzg") files.push_back(e.path().string());
        return files;
    }

    // Every record file as the program reads it: at least `results` result sets were published
    // and `views` chromatograms reached the history file (it is written at the exit).
    void expect_loadable(int results, int views) {
        reg_file::File table;
        ASSERT_TRUE(table.open(data_folder() + reg_file::table_file_name));
        EXPECT_GE(table.count(), results);
        for (int i = 0; i < table.count(); ++i) {
            EXPECT_GT(table.time(i), 0) << i;
            EXPECT_GT(table.value(i, 6), 0.0f) << i;  // the total
        }
        const auto columns = reg_file::load_columns(data_folder() + reg_file::columns_file_name);
        ASSERT_EQ(columns.size(), 13u);

        int lines = 0;
        for (const auto& path : daily_files()) {
            const std::string text = read_file(path);
            ASSERT_FALSE(text.empty());
            EXPECT_LT(text.find("Time"), text.find("\r\n")) << path;  // the header first
            // Whole lines only: a line is written at once, with its line end.
            EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << path;
            lines += occurrences(text, "\r\n") - occurrences(text, "Time");
        }
        EXPECT_GE(lines, results);

        Configuration config;
        GazOptions gases;
        History history(nullptr, gases, config);
        history.load(home_ + History::file_name);
        EXPECT_GE(history.count(), std::min(views, History::max_views));
        for (int i = 0; i < history.count(); ++i) EXPECT_GT(history.view(i).point_count(), 0);
    }
    // A saved chromatogram: the tag, the version, a whole chromatogram, then the results.
    static void expect_chromatogram(const std::string& path) {
        const std::string bytes = read_file(path);
        ASSERT_GT(bytes.size(), rzg_file_tag.size() + 1) << path;
        EXPECT_EQ(bytes.substr(0, rzg_file_tag.size()), rzg_file_tag);
        records::ByteReader in(bytes);
        in.skip(rzg_file_tag.size());
        const int version = in.u8();
        MyGraphics view;
        ASSERT_TRUE(read_chromatogram_section(in, view, version)) << path;
        EXPECT_GT(view.point_count(), 500);
        EXPECT_EQ(bytes.substr(in.position(), 4), "CALC");
    }
};

}  // namespace

TEST_F(DemoRecords, DemonstrationFillsEveryRecordAndSurvivesAKill) {
    // A new station with the demonstration preset: the table, its column list, the daily file
    // and the history; the demonstration calibration gives plausible concentrations.
    start_station({"--headless", "--preset=demo"});
    ASSERT_TRUE(wait_for([&] { return finished() >= 2; })) << errors();
    ASSERT_EQ(end_station(SIGTERM), 0);
    const int first_run = finished();
    expect_loadable(first_run, first_run);
    EXPECT_EQ(occurrences(output(), "result метан 0\n"), 0);
    EXPECT_EQ(occurrences(output(), "result сумм_газ 100\n"), 0);
    EXPECT_TRUE(fs::exists(home_ + "calibr.ini"));

    // The same station with the science values: every analysis is also saved as a file. It is
    // killed in the middle of an analysis.
    ASSERT_TRUE(lib::IniFile(home_ + Configuration::settings_file_name)
                    .write_bool("TavroSystem", "save_science_values", true));
    start_station({"--headless"});
    ASSERT_TRUE(wait_for([&] { return finished() >= 2; })) << errors();
    const int before = started();
    ASSERT_TRUE(wait_for([&] { return started() > before; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(end_station(SIGKILL), 128 + SIGKILL);

    expect_loadable(first_run + finished(), first_run);
    const auto saved = saved_chromatograms();
    EXPECT_GE(static_cast<int>(saved.size()), finished());
    for (const auto& path : saved) {
        EXPECT_EQ(fs::path(path).parent_path().parent_path().filename(), rzg_folder_name);
        expect_chromatogram(path);
    }
}
