/*
 * Tests TextFile, which appends each analysis as a fixed-width line to a text file of its day, and
 * the header and record lines it writes. The fixture sets the date format used for the file name
 * and the time format of each line, and TearDown sets both back to empty. A header goes in only
 * while header_pending is set: the first append writes one and clears it, and mark_header_pending
 * asks for another.
 */
#include "support/test_clock.h"
#include "records/text_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "lib/datetime.h"
#include "records/records_test_util.h"

namespace {

CalculatedGaz record(const std::string& short_name, double concentration, double area) {
    CalculatedGaz r;
    r.short_name = short_name;
    r.concentration = concentration;
    r.area = area;
    return r;
}

// метан (C1), этан (C2), сумм_газ (GS), метан_отн (C1r).
std::vector<CalculatedGaz> results() {
    return {record("C1", 0.25, 12.5), record("C2", 1.5, 3), record("GS", 1.75, 0),
            record("C1r", 14.2857, 0)};
}

class TextFileTest : public testing::Test {
protected:
    void SetUp() override {
        lib::set_time_formats("%d.%m.%Y", "%H:%M:%S");
        file.set_folder(dir.path() + "TextData");
    }
    void TearDown() override { lib::set_time_formats("", ""); }
    std::string day_file() const { return dir.path() + "TextData/05.03.2024.txt"; }

    rectest::TempFolder dir;
    double when = lib::encode_date_time(2024, 3, 5, 9, 7, 5);
    VariableClock clock{when};
    TextFile file{clock};
    bool science = false;
};

TEST_F(TextFileTest, HeaderAndRecordLines) {
    // Each column is right-aligned to eight characters with a space between, and the shown lines
    // end with a space and CR LF; in the science form C1_S and C2_S are added with the areas.
    const std::string header_plain = "    Time  Depth       C1       C2       GS      C1r \r\n";
    const std::string header_science =
        "    Time  Depth       C1       C2       GS      C1r     C1_S     C2_S \r\n";
    const std::string line_plain = "09:07:05 1234.5   0.2500   1.5000   1.7500  14.2857 \r\n";
    const std::string line_science =
        "09:07:05 1234.5   0.2500   1.5000   1.7500  14.2857  12.5000   3.0000 \r\n";
    EXPECT_EQ(daily_header_line(results(), false), header_plain);
    EXPECT_EQ(daily_header_line(results(), true), header_science);
    EXPECT_EQ(daily_record_line(results(), 1234.5f, when, false), line_plain);
    EXPECT_EQ(daily_record_line(results(), 1234.5f, when, true), line_science);
    // Wider values are not cut.
    EXPECT_EQ(daily_record_line({record("C1", 12345.6789, 0)}, 99999.0f, when, false),
              "09:07:05 99999.0 12345.6789 \r\n");
}

TEST_F(TextFileTest, HeaderBeforeTheFirstLineAndAfterEachGasListChange) {
    ASSERT_TRUE(file.append_results(results(), 0.0f, science));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "TextData"));
    EXPECT_FALSE(file.header_pending);
    ASSERT_TRUE(file.append_results(results(), 0.0f, science));
    file.mark_header_pending();
    science = true;
    ASSERT_TRUE(file.append_results(results(), 0.0f, science));

    const std::string expected =
        daily_header_line(results(), false) + daily_record_line(results(), 0.0f, when, false) +
        daily_record_line(results(), 0.0f, when, false) + daily_header_line(results(), true) +
        daily_record_line(results(), 0.0f, when, true);
    EXPECT_EQ(rectest::read_bytes(day_file()), expected);
}

TEST_F(TextFileTest, ANewDayGetsItsOwnFileWithoutAHeader) {
    file.append_results(results(), 0.0f, science);
    when = lib::encode_date_time(2024, 3, 6, 0, 0, 1);
    file.append_results(results(), 0.0f, science);
    // Moving when past midnight switches to the next day's file, and since the first append
    // cleared the pending flag, that file gets no header.
    EXPECT_EQ(rectest::read_bytes(dir.path() + "TextData/06.03.2024.txt"),
              daily_record_line(results(), 0.0f, when, false));
}

TEST_F(TextFileTest, UnwritableFolderIsSkippedSilently) {
    rectest::write_bytes(dir.path() + "TextData", "a file, not a folder");
    // A plain file named TextData keeps the folder from being made; append reports false and the
    // pending header is dropped anyway.
    EXPECT_FALSE(file.append_results(results(), 0.0f, science));
    EXPECT_FALSE(file.header_pending);
}

}  // namespace
