/*
 * Tests for SimpleFileLog, which appends lines "date time: text" to a file for messages whose
 * level is below the threshold. The fixture makes a fresh temporary folder and fixes the date and
 * time formats so every line has the same prefix length. Afterwards it restores the default
 * formats and removes the folder.
 */
#include "lib/logs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/datetime.h"

namespace {

namespace fs = std::filesystem;

class LogsTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "tavro-logs-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        lib::set_time_formats("%d.%m.%Y", "%H:%M:%S");
    }
    void TearDown() override {
        lib::set_time_formats("", "");
        fs::remove_all(dir);
    }
    std::vector<std::string> read_lines(const fs::path& p) {
        std::ifstream in(p);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    fs::path dir;
};

TEST_F(LogsTest, OnlyLevelsBelowTheThresholdAreWritten) {
    SimpleFileLog log((dir / "_calc.log").string());
    EXPECT_EQ(log.threshold(), 0);
    // Level 0 is not below threshold 0, so nothing is written and the file is never created.
    log.log_message("level zero at threshold zero", 0);
    EXPECT_FALSE(fs::exists(dir / "_calc.log"));  // the program's own logs stay empty
    log.set_threshold(-1);
    log.log_message("still nothing", 0);
    EXPECT_FALSE(fs::exists(dir / "_calc.log"));

    log.set_threshold(2);
    log.log_message("first", 1);
    // Level 2 equals the threshold of 2, so it is skipped.
    log.log_message("skipped", 2);
    log.log_message("Расчёт", 0);
    const auto lines = read_lines(dir / "_calc.log");
    ASSERT_EQ(lines.size(), 2u);
    // "dd.mm.yyyy hh:mm:ss: text"
    EXPECT_EQ(lines[0].size(), 19u + 2u + 5u);
    EXPECT_EQ(lines[0].substr(10, 1), " ");
    EXPECT_EQ(lines[0].substr(19), ": first");
    // substr counts bytes. That works here because the prefix is ASCII even though the text is
    // UTF-8.
    EXPECT_EQ(lines[1].substr(19), ": Расчёт");
}

TEST_F(LogsTest, LinesFromManyThreadsStayWhole) {
    SimpleFileLog log((dir / "_hg.log").string());
    log.set_threshold(1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
                log.log_message("thread " + std::to_string(t) + " message " + std::to_string(i), 0);
        });
    }
    for (auto& th : threads) th.join();
    const auto lines = read_lines(dir / "_hg.log");
    // Four threads send 100 messages each. Interleaved writes would split or merge lines and
    // change this count.
    ASSERT_EQ(lines.size(), 400u);
    for (const auto& l : lines) EXPECT_NE(l.find(": thread "), std::string::npos) << l;
}

TEST_F(LogsTest, AnUnopenableFileIsSkipped) {
    SimpleFileLog log((dir / "no-such-folder" / "x.log").string());
    log.set_threshold(1);
    log.log_message("lost", 0);
    // Logging to a path that can't be opened neither creates the folder nor throws.
    EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
}

}  // namespace
