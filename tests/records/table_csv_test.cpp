/*
 * Tests table_csv, which exports the records of a TextGrid as semicolon-separated text laid out
 * for a Russian spreadsheet. It also tests parse_table_time, which reads the bounds of the time
 * range the export can be limited to. The grid gets three analyses at set clock times, and
 * table_csv reports through its rows argument how many records it wrote.
 */
#include "records/table_csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/datetime.h"
#include "records/records_test_util.h"
#include "records/reg_file.h"
#include "records/text_grid.h"
#include "support/test_clock.h"

namespace {

CalculatedGaz record(const std::string& name, double value, bool derived = false) {
    CalculatedGaz r;
    r.name = name;
    r.parameter_name = name;
    r.concentration = value;
    r.derived = derived;
    return r;
}

// Eight gases, the total and the eight relative values, as an analysis gives them.
std::vector<CalculatedGaz> analysis(double scale) {
    const char* names[8] = {"метан", "этан",      "пропан", "изобутан",
                            "бутан", "изопентан", "пентан", "гексан"};
    std::vector<CalculatedGaz> r;
    // Gas g gets 0.125 * (g + 1) * scale, so scale 1 starts with 0.125 and 0.25; the total and the
    // relative values are marked derived.
    for (int g = 0; g < 8; ++g) r.push_back(record(names[g], 0.125 * (g + 1) * scale));
    r.push_back(record("сумм_газ", 4.5 * scale, true));
    for (int g = 0; g < 8; ++g)
        r.push_back(record(std::string(names[g]) + "_отн", 100.0 / 8, true));
    return r;
}

// Splits on CR LF; the check after the loop fails if any text follows the last CR LF.
std::vector<std::string> lines_of(const std::string& csv) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t end; (end = csv.find("\r\n", from)) != std::string::npos; from = end + 2)
        out.push_back(csv.substr(from, end - from));
    EXPECT_EQ(from, csv.size()) << "every line ends with CR LF";
    return out;
}

TEST(TableCsv, RussianSpreadsheetLayoutAndRanges) {
    rectest::TempFolder dir;
    double when = lib::encode_date_time(2026, 12, 13, 7, 5, 9);
    VariableClock clock{when};
    TextGrid grid{clock};
    ASSERT_TRUE(grid.open_table(dir.file("data.tim")));
    ASSERT_TRUE(grid.add_row(analysis(1), 0.0f));
    when = lib::encode_date_time(2026, 12, 13, 8, 0, 0);
    ASSERT_TRUE(grid.add_row(analysis(2), 2512.3f));
    when = lib::encode_date_time(2026, 12, 14, 0, 0, 30);
    ASSERT_TRUE(grid.add_row(analysis(3), 2513.5f));

    int rows = 0;
    const std::string csv = table_csv(grid, {}, rows);
    EXPECT_EQ(rows, 3);
    // The text starts with the UTF-8 byte order mark.
    ASSERT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    const auto lines = lines_of(csv.substr(3));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(0, lines[0].find(";метан")), "Глубина, м;Дата Время");
    // 2 + 17 columns: depth, date, then every value of the result set with its decimals.
    EXPECT_EQ(std::count(lines[1].begin(), lines[1].end(), ';'), 18);
    // A depth of 0 gives an empty first field, and values use a decimal comma and five decimals,
    // as 0,12500 for 0.125.
    EXPECT_EQ(lines[1].substr(0, 39), ";13.12.2026 07:05:09;0,12500;0,25000;0,");
    EXPECT_EQ(lines[2].substr(0, 31), "2512,3;13.12.2026 08:00:00;0,25");
    // Date and time come from the clock at add_row, so the third record lands on the next day.
    EXPECT_EQ(lines[3].substr(0, 28), "2513,5;14.12.2026 00:00:30;0");

    // Both ends included; a range with nothing in it gives no rows.
    const auto from = parse_table_time("2026-12-13 08:00");
    const auto to = parse_table_time("2026-12-13 23:59:59");
    ASSERT_TRUE(from && to);
    // The range starts exactly at the second record's 08:00:00 and ends before the third, so the
    // header and one record remain.
    EXPECT_EQ(lines_of(table_csv(grid, {from, to}, rows).substr(3)).size(), 2u);
    EXPECT_EQ(rows, 1);
    table_csv(grid, {parse_table_time("2027-01-01 00:00"), std::nullopt}, rows);
    EXPECT_EQ(rows, 0);
}

TEST(TableCsv, TimeTexts) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {{"2026-12-13 07:05", true},   {"2026-12-13 07:05:09", true},
                 {"2026-13-01 00:00", false},  {"13.12.2026 07:05", false},
                 {"2026-12-13", false},        {"2026-12-13 24:00", false},
                 {"2026-12-13 07:05x", false}, {"", false}};
    // Minutes are required and seconds optional; month 13, hour 24, the day-first order and
    // trailing text are rejected.
    for (const Case& c : cases) EXPECT_EQ(parse_table_time(c.text).has_value(), c.valid) << c.text;
    EXPECT_EQ(*parse_table_time("2026-12-13 07:05:09"),
              reg_file::encode_table_time({2026, 12, 13, 7, 5, 9}));
}

}  // namespace
