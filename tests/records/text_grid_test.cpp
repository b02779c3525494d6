/*
 * Tests TextGrid, the table view over the record file data.tim and the column list inpgti.nbl kept
 * beside it. add_row appends a record at the clock's time and rewrites the column list from the
 * result names. The grid's columns, colours and decimals are rebuilt from that list, in another
 * order when reverse_mode is set. Cell texts use the decimal separator set in SetUp. Further tests
 * edit cells back into the file, remove rows, copy to a plain TextTable, measure widths and keep
 * reverse_mode in an ini file.
 */
#include "support/test_clock.h"
#include "records/text_grid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "lib/datetime.h"
#include "lib/numstr.h"
#include "records/records_test_util.h"
#include "settings/ini_file.h"

namespace {

using rectest::hex;

CalculatedGaz record(const std::string& name, const std::string& parameter, double value) {
    CalculatedGaz r;
    r.name = name;
    r.parameter_name = parameter;
    r.concentration = value;
    return r;
}

// метан, этан, сумм_газ, метан_отн, этан_отн with values 1, 2, 3, 4, 5.
std::vector<CalculatedGaz> five_records() {
    return {record("метан", "метан_абс", 1), record("этан", "этан_абс", 2),
            record("сумм_газ", "сумм_газ", 3), record("метан_отн", "метан_отн", 4),
            record("этан_отн", "этан_отн", 5)};
}

class TextGridTest : public testing::Test {
protected:
    void SetUp() override {
        lib::set_decimal_separator(',');
        ASSERT_TRUE(grid.open_table(dir.file("data.tim")));
    }
    void TearDown() override { lib::set_decimal_separator('\0'); }

    std::vector<std::string> headers() const {
        std::vector<std::string> out;
        for (int c = 0; c < grid.col_count(); ++c) out.push_back(grid.cell_text(c, 0));
        return out;
    }

    rectest::TempFolder dir;
    double when = lib::encode_date_time(1970, 1, 1, 1, 1, 1);
    VariableClock clock{when};
    TextGrid grid{clock};
};

TEST_F(TextGridTest, EmptyTableShowsTheHeaderAndOneEmptyRow) {
    EXPECT_EQ(grid.row_count(), 2);
    EXPECT_EQ(grid.col_count(), 2);
    // The date header's 22 characters set the width of column 1 in ColumnWidthsAndRowHeight.
    EXPECT_EQ(headers(), (std::vector<std::string>{"Глубина, м", "      Дата Время      "}));
    EXPECT_EQ(grid.cell_text(0, 1), "");
    EXPECT_EQ(grid.cell_text(2, 0), "");  // beyond the last column
    EXPECT_EQ(grid.current_row, 1);
}

TEST_F(TextGridTest, AddRowWritesTheRecordAndTheColumnList) {
    std::vector<CalculatedGaz> results;
    const char* names[] = {"метан", "этан", "пропан", "и-бутан", "н-бутан", "и-пентан"};
    for (int i = 0; i < 6; ++i)
        results.push_back(record(names[i], std::string(names[i]) + "_абс", i + 1));
    results.push_back(record("сумм_газ", "сумм_газ", 21));
    for (int i = 0; i < 6; ++i)
        results.push_back(
            record(std::string(names[i]) + "_отн", std::string(names[i]) + "_отн", 0.5));
    ASSERT_EQ(results.size(), 13u);

    ASSERT_TRUE(grid.add_row(results, 1500.0f));
    // 1 January 1970 01:01:01 is 86400 + 3661 = 90061 = 0x00015FCD.
    const std::string golden =
        hex("00 | CD 5F 01 00 | 00 80 BB 44 | 00 00 00 00 |"
            "00 00 80 3F 00 00 00 40 00 00 40 40 00 00 80 40 00 00 A0 40 00 00 C0 40"
            "00 00 A8 41"
            "00 00 00 3F 00 00 00 3F 00 00 00 3F 00 00 00 3F 00 00 00 3F 00 00 00 3F") +
        rectest::zeros(19 * 4 + 4);
    EXPECT_EQ(rectest::read_bytes(dir.file("data.tim")), golden);

    // The column list is written next to data.tim, one entry per result, each with the same unit,
    // range and flags.
    const auto columns = reg_file::load_columns(dir.file("inpgti.nbl"));
    ASSERT_EQ(columns.size(), 13u);
    for (std::size_t i = 0; i < 13; ++i) {
        EXPECT_EQ(columns[i].name, results[i].name);
        EXPECT_EQ(columns[i].second_name, results[i].name);
        EXPECT_EQ(columns[i].unit, "%");
        EXPECT_EQ(columns[i].parameter_name, results[i].parameter_name);
        EXPECT_EQ(columns[i].kind, -1);
        EXPECT_EQ(columns[i].range, (std::array<float, 4>{100, 0, 0, 100}));
        EXPECT_EQ(columns[i].flag, 1);
        EXPECT_EQ(columns[i].tail, 0);
    }
    // Two fixed columns, depth and date, plus one per result.
    EXPECT_EQ(grid.col_count(), 15);
    EXPECT_EQ(grid.row_count(), 2);
    EXPECT_EQ(grid.cell_text(0, 1), " 1500,0 ");
    // The date has no leading zeros on day and hour and drops the seconds.
    EXPECT_EQ(grid.cell_text(1, 1), "1.01.1970 1:01 ");
    EXPECT_EQ(grid.cell_text(2, 1), " 1,00000 ");
    EXPECT_EQ(grid.cell_text(8, 0), "сумм_газ,%");
    EXPECT_EQ(grid.cell_text(8, 1), " 21,00000 ");
    // Column 9 is the first relative value, shown with one decimal instead of five.
    EXPECT_EQ(grid.cell_text(9, 1), " 0,5 ");
}

TEST_F(TextGridTest, DepthTexts) {
    grid.add_row(five_records(), 0.0f);
    grid.add_row(five_records(), 1234.56f);
    // A depth of 0 shows as dashes, and a row past the records is empty.
    EXPECT_EQ(grid.cell_text(0, 1), "-------     ");
    EXPECT_EQ(grid.cell_text(0, 2), " 1234,6 ");
    EXPECT_EQ(grid.cell_text(0, 3), "");
}

TEST_F(TextGridTest, ColumnLayoutInNormalAndReverseOrder) {
    grid.add_row(five_records(), 0.0f);
    struct Expect {
        std::string header;
        lib::color_t colour;
        int decimals;
        int value_index;
    };
    const std::vector<Expect> normal = {{"метан,%", TextGrid::value_colour, 5, 0},
                                        {"этан,%", TextGrid::value_colour, 5, 1},
                                        {"сумм_газ,%", TextGrid::total_colour, 5, 2},
                                        {"метан_отн,%", TextGrid::value_colour, 1, 3},
                                        {"этан_отн,%", TextGrid::value_colour, 1, 4}};
    // Reverse order puts the total and the relative values first and shows the absolute gases
    // after them in the total colour.
    const std::vector<Expect> reverse = {{"сумм_газ,%", TextGrid::total_colour, 5, 2},
                                         {"метан_отн,%", TextGrid::value_colour, 1, 3},
                                         {"этан_отн,%", TextGrid::value_colour, 1, 4},
                                         {"метан,%", TextGrid::total_colour, 5, 0},
                                         {"этан,%", TextGrid::total_colour, 5, 1}};
    for (bool rev : {false, true}) {
        SCOPED_TRACE(rev ? "reverse" : "normal");
        grid.reverse_mode = rev;
        grid.rebuild_grid();
        const auto& want = rev ? reverse : normal;
        ASSERT_EQ(grid.col_count(), 7);
        EXPECT_TRUE(grid.columns()[0].window_colour);
        EXPECT_TRUE(grid.columns()[1].window_colour);
        for (std::size_t i = 0; i < want.size(); ++i) {
            const GridColumn& c = grid.columns()[i + 2];
            EXPECT_EQ(c.header, want[i].header);
            EXPECT_EQ(c.colour, want[i].colour) << c.header;
            EXPECT_EQ(c.decimals, want[i].decimals) << c.header;
            EXPECT_EQ(c.value_index, want[i].value_index) << c.header;
            // five_records holds 1 .. 5 in order, so each cell shows its value_index + 1 with the
            // column's decimals.
            EXPECT_EQ(grid.cell_text(static_cast<int>(i) + 2, 1),
                      " " + lib::real_to_text(want[i].value_index + 1, want[i].decimals) + " ");
        }
    }
}

TEST_F(TextGridTest, WithoutColumnListOnlyDepthAndDate) {
    grid.add_row(five_records(), 1.0f);
    grid.close_table();
    // With the column list gone, the grid shows only depth and date, in either order.
    std::filesystem::remove(dir.file("inpgti.nbl"));
    for (bool rev : {false, true}) {
        grid.reverse_mode = rev;
        ASSERT_TRUE(grid.open_table(dir.file("data.tim")));
        EXPECT_EQ(grid.col_count(), 2);
        EXPECT_EQ(grid.row_count(), 2);
    }
}

TEST_F(TextGridTest, MoreThanThirtyTwoRecordsKeepTheFirstThirtyTwo) {
    std::vector<CalculatedGaz> results;
    for (int i = 0; i < 33; ++i) results.push_back(record("g" + std::to_string(i), "p", i + 1));
    ASSERT_TRUE(grid.add_row(results, 0.0f));
    // Only the first 32 results become columns: 2 + 32 = 34, the list holds 32, and slot 31 holds
    // the 32nd value.
    EXPECT_EQ(grid.col_count(), 34);
    EXPECT_EQ(reg_file::load_columns(dir.file("inpgti.nbl")).size(), 32u);
    EXPECT_EQ(grid.table.value(0, 31), 32.0f);
    EXPECT_EQ(rectest::read_bytes(dir.file("data.tim")).size(), 145u);
    for (bool rev : {false, true}) {
        grid.reverse_mode = rev;
        grid.rebuild_grid();
        for (const GridColumn& c : grid.columns()) EXPECT_LT(c.value_index, 32);
    }
}

TEST_F(TextGridTest, EditingWritesOnlyRealChanges) {
    grid.add_row(five_records(), 100.0f);
    const std::string before = rectest::read_bytes(dir.file("data.tim"));

    grid.set_edited_text("7");
    EXPECT_FALSE(grid.commit_edit(0, 1));  // not in edit mode
    // Edit mode frees the fixed column and turns off whole-row selection; leaving it restores
    // both, as checked at the end.
    grid.set_edit_mode(true);
    EXPECT_EQ(grid.fixed_cols(), 0);
    EXPECT_FALSE(grid.row_select());

    struct Case {
        int c, r;
        const char* text;
        bool changed;
    };
    // Each case leaves the file as it was: a change below 0.00001, the date column, the header
    // row, or a row with no record behind it.
    const Case cases[] = {
        {0, 1, "100,000001", false},                      // below 0.00001
        {2, 1, "1.000009", false},   {1, 1, "5", false},  // the date never changes
        {0, 0, "5", false},                               // header row
        {0, 2, "5", false},                               // past the records
    };
    for (const Case& c : cases) {
        grid.set_edited_text(c.text);
        EXPECT_EQ(grid.commit_edit(c.c, c.r), c.changed) << c.text;
    }
    EXPECT_EQ(rectest::read_bytes(dir.file("data.tim")), before);

    grid.set_edited_text("1500");
    EXPECT_TRUE(grid.commit_edit(0, 1));
    grid.set_edited_text("abc");  // malformed text is 0
    EXPECT_TRUE(grid.commit_edit(4, 1));
    const std::string after = rectest::read_bytes(dir.file("data.tim"));
    // Offset 5 now holds the same four bytes add_row wrote for depth 1500 in the golden record
    // above.
    EXPECT_EQ(after.substr(5, 4), hex("00 80 BB 44"));
    // Column 4 is the third value, and values start at offset 13, so it sits at 13 + 2 * 4.
    EXPECT_EQ(after.substr(13 + 2 * 4, 4), hex("00 00 00 00"));

    grid.set_edit_mode(false);
    EXPECT_EQ(grid.fixed_cols(), 1);
    EXPECT_TRUE(grid.row_select());
}

TEST_F(TextGridTest, RemovingRowsThroughTheGrid) {
    for (int i = 1; i <= 5; ++i) grid.add_row(five_records(), static_cast<float>(i));
    // Removing two records from index 1 takes out depths 2 and 3, leaving 1, 4 and 5 under the
    // header.
    ASSERT_TRUE(grid.remove_rows(dir.file("data.tim"), 1, 2, false));
    ASSERT_EQ(grid.row_count(), 4);
    EXPECT_EQ(grid.cell_text(0, 1), " 1,0 ");
    EXPECT_EQ(grid.cell_text(0, 2), " 4,0 ");
    EXPECT_EQ(grid.cell_text(0, 3), " 5,0 ");
    EXPECT_EQ(grid.current_row, 3);
    // With the last argument true no row goes away; the last row keeps depth 5 and its first value
    // reads zero.
    ASSERT_TRUE(grid.remove_rows(dir.file("data.tim"), 0, 2, true));
    EXPECT_EQ(grid.row_count(), 4);
    EXPECT_EQ(grid.cell_text(2, 3), " 0,00000 ");
    EXPECT_EQ(grid.cell_text(0, 3), " 5,0 ");
}

TEST_F(TextGridTest, AddRowKeepsTheCurrentRow) {
    for (int i = 1; i <= 3; ++i) grid.add_row(five_records(), 1.0f);
    grid.current_row = 2;
    grid.add_row(five_records(), 1.0f);
    EXPECT_EQ(grid.current_row, 2);
    EXPECT_EQ(grid.row_count(), 5);
}

TEST_F(TextGridTest, UnopenableTableStillRewritesTheColumnList) {
    // This grid has no clock, and a folder sits where data.tim should be, so opening fails.
    TextGrid other;
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_directory(dir.file("sub/data.tim"));
    EXPECT_FALSE(other.open_table(dir.file("sub/data.tim")));
    EXPECT_FALSE(other.add_row(five_records(), 1.0f));
    // The failed add_row still writes the column list and rebuilds the columns, 2 + 5 = 7, but has
    // no record to show.
    EXPECT_EQ(reg_file::load_columns(dir.file("sub/inpgti.nbl")).size(), 5u);
    EXPECT_EQ(other.col_count(), 7);
    EXPECT_EQ(other.row_count(), 2);
    EXPECT_EQ(other.cell_text(0, 1), "");
}

TEST_F(TextGridTest, CopyToAPlainTable) {
    grid.add_row(five_records(), 2.5f);
    grid.add_row(five_records(), 0.0f);
    TextTable t;
    grid.copy_to_grid(t);
    EXPECT_EQ(t.col_count, 7);
    EXPECT_EQ(t.row_count, 3);
    EXPECT_EQ(t.fixed_rows, 1);
    EXPECT_EQ(t.fixed_cols, 1);
    EXPECT_TRUE(t.row_select);
    EXPECT_EQ(t.selection_top, 1);  // add_row keeps the current row
    // Three rows of seven columns: the header and two records.
    ASSERT_EQ(t.cells.size(), 21u);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 7; ++c) EXPECT_EQ(t.cell(c, r), grid.cell_text(c, r));

    grid.set_edit_mode(true);
    grid.copy_to_grid(t);
    EXPECT_EQ(t.fixed_cols, 0);
    EXPECT_TRUE(t.editing);
}

TEST_F(TextGridTest, ColumnWidthsAndRowHeight) {
    grid.add_row(five_records(), 1.0f);
    // One unit per character is enough to tell which text wins.
    const auto characters = [](const std::string& s) {
        // Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10.
        int n = 0;
        for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
        return n;
    };
    const auto widths = grid.column_widths(characters);
    ASSERT_EQ(widths.size(), 7u);
    EXPECT_EQ(widths[1], 24);  // " " + 22 characters + " "
    EXPECT_EQ(widths[3], 11);  // "этан,%" is narrower than "  0.00000  "
    EXPECT_EQ(TextGrid::row_height(13), 17);
}

TEST_F(TextGridTest, ReverseModeIsASetting) {
    const std::string ini_path = dir.file("хроматограф.ini");
    grid.reverse_mode = true;
    // save stores reverse_mode as 1 under section TextGrid; a new grid starts with it off until
    // load reads it back.
    grid.save(ini_path);
    EXPECT_EQ(lib::IniFile(ini_path).read_string("TextGrid", "reverse_mode", ""), "1");
    TextGrid other;
    EXPECT_FALSE(other.reverse_mode);
    other.load(ini_path);
    EXPECT_TRUE(other.reverse_mode);
}

TEST_F(TextGridTest, ClearingTheTableKeepsTheColumns) {
    grid.add_row(five_records(), 1.0f);
    ASSERT_TRUE(grid.clear_table());
    // Clearing leaves the header and one empty row, as in a new table, but keeps the columns of
    // the last column list.
    EXPECT_EQ(grid.row_count(), 2);
    EXPECT_EQ(grid.col_count(), 7);
    EXPECT_EQ(grid.cell_text(0, 1), "");
}

}  // namespace
