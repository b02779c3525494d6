// The spreadsheet export against a real LibreOffice: the office is started by the code under
// test (headless, private profile, ended by its pid); the .xls files are read back by
// LibreOffice's own converter in a separate process and compared cell by cell.

#include "output/calc_export.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "calc_test_util.h"
#include "lib/numstr.h"
#include "output/calc_auto.h"
#include "records/records_test_util.h"

namespace {

using calctest::read_xls;

// Expected sheets of a snapshot: the header row, then the rows, cut every `per_sheet` rows.
std::vector<std::vector<std::vector<std::string>>> expected_sheets(const calc::TableSnapshot& s,
                                                                   int sheet_rows) {
    // Every sheet repeats the header row, so each one holds sheet_rows - 1 data rows. For 300 rows
    // and sheet_rows 120, per_sheet is 119 and sheets start at rows 0, 119 and 238, with 119, 119
    // and 62 rows.
    std::vector<std::vector<std::vector<std::string>>> sheets;
    const int per_sheet = sheet_rows - 1;
    // The i == 0 test still makes one sheet when the snapshot has no rows, so an empty table is
    // expected as a single sheet holding only the header row.
    for (int i = 0; i == 0 || i < s.rows(); i += per_sheet) {
        sheets.push_back({s.headers()});
        // std::min ends the last sheet at the snapshot's row count instead of a full per_sheet
        // block.
        for (int r = i; r < std::min(s.rows(), i + per_sheet); ++r) {
            sheets.back().emplace_back();
            // row_texts fills the row just appended, so each expected row is built in place.
            s.row_texts(r, sheets.back().back());
        }
    }
    return sheets;
}

class CalcSnapshotTest : public testing::Test {
protected:
    // The tests read numbers with ',' as the decimal separator. The destructor sets '\0' back so
    // the setting does not carry into later tests.
    CalcSnapshotTest() { lib::set_decimal_separator(','); }
    ~CalcSnapshotTest() override { lib::set_decimal_separator('\0'); }
    rectest::TempFolder dir;
};

// The snapshot's texts are the grid's, in both column orders, for a block of rows and a range.
TEST_F(CalcSnapshotTest, TextsAreTheGridsCellTexts) {
    calctest::write_table(dir.path(), 40);
    for (bool reverse : {false, true}) {
        TextGrid grid;
        grid.reverse_mode = reverse;
        ASSERT_TRUE(grid.open_table(dir.file(reg_file::table_file_name)));
        ASSERT_EQ(grid.col_count(), 19);
        // The end row 1000 is past the 40 written rows, and the snapshot still holds 40, so the
        // end is cut to the table's size.
        const auto all = calc::TableSnapshot::of_rows(grid, 0, 1000);
        ASSERT_EQ(all->rows(), 40);
        std::vector<std::string> texts;
        // Grid row 0 is the header, so snapshot row r matches grid row r + 1.
        for (int r = 0; r < all->rows(); ++r) {
            all->row_texts(r, texts);
            for (int c = 0; c < grid.col_count(); ++c)
                ASSERT_EQ(texts[static_cast<std::size_t>(c)], grid.cell_text(c, r + 1))
                    << "row " << r << " column " << c << " reverse " << reverse;
        }
        for (int c = 0; c < grid.col_count(); ++c)
            EXPECT_EQ(all->headers()[static_cast<std::size_t>(c)], grid.cell_text(c, 0));

        // The bounds are inclusive: rows 5 .. 9 give 5 rows, and snapshot row 0 is grid row 6.
        const auto block = calc::TableSnapshot::of_rows(grid, 5, 9);
        ASSERT_EQ(block->rows(), 5);
        block->row_texts(0, texts);
        EXPECT_EQ(texts[1], grid.cell_text(1, 6));
        // A start after the end gives an empty snapshot, not a failure.
        EXPECT_EQ(calc::TableSnapshot::of_rows(grid, 3, 2)->rows(), 0);

        // Times of table rows 10 and 12 select three rows, both ends included; snapshot row 2 is
        // table row 12, shown as grid row 13.
        TableRange range;
        range.from = grid.table.time(10);
        range.to = grid.table.time(12);
        const auto timed = calc::TableSnapshot::of_range(grid, range);
        ASSERT_EQ(timed->rows(), 3);
        timed->row_texts(2, texts);
        EXPECT_EQ(texts[5], grid.cell_text(5, 13));
    }
}

// Blanks, '#', '%', '\\', ';', '?' and each UTF-8 byte of Cyrillic become %XX escapes; letters,
// digits, '/' and '.' stay as they are.
TEST(CalcFileUrl, EncodesEverythingButPlainCharacters) {
    struct Case {
        const char* path;
        const char* url;
    } cases[] = {
        {"/data/table.xls", "file:///data/table.xls"},
        {"/my data/table 1.xls", "file:///my%20data/table%201.xls"},
        {"/a#b/50%.xls", "file:///a%23b/50%25.xls"},
        {"/Скв/т.xls", "file:///%D0%A1%D0%BA%D0%B2/%D1%82.xls"},
        {"/a\\b;c?.xls", "file:///a%5Cb%3Bc%3F.xls"},
    };
    for (const Case& c : cases) EXPECT_EQ(calc::file_url(c.path), c.url) << c.path;
    EXPECT_EQ(calc::file_url("rel.xls").rfind("file:///", 0), 0u);
}

// Table -> .xls -> independent reader: every cell; the OLE2 signature; several sheets; the
// header alone; an export over an existing file; names with blanks, '#' and Cyrillic. One office
// for all of them, started by the code under test.
TEST(CalcExport, RealOfficeWritesXlsReadBackCellByCell) {
    // This test sets the separator itself and clears it at its end, since it has no fixture.
    lib::set_decimal_separator(',');
    rectest::TempFolder dir;
    const std::string office_path = calctest::soffice();
    ASSERT_FALSE(office_path.empty());
    calctest::write_table(dir.path(), 300);
    TextGrid grid;
    ASSERT_TRUE(grid.open_table(dir.file(reg_file::table_file_name)));
    // count() - 1 is the last row, because the bounds are inclusive, so the snapshot has all 300
    // rows.
    const auto table = calc::TableSnapshot::of_rows(grid, 0, grid.table.count() - 1);
    // From 1 to 0 is an empty range, which exports the header alone.
    const auto empty = calc::TableSnapshot::of_rows(grid, 1, 0);
    const auto tail = calc::TableSnapshot::of_rows(grid, 290, 299);

    // The folder name holds blanks, '#', '%' and Cyrillic, so the file URLs passed to the office
    // need escapes.
    const std::string out = dir.path() + "вывод #1 и 50%";
    std::filesystem::create_directories(out);
    calc::OfficeOptions options;
    options.soffice = office_path;
    calc::Office office(options);

    struct Job {
        std::shared_ptr<const calc::TableSnapshot> table;
        std::string file;
        int sheet_rows;
    };
    const std::vector<Job> jobs = {
        {table, out + "/table.xls", calc::xls_sheet_rows},
        {table, out + "/листы.xls", 120},  // 300 rows: three sheets of 119, 119 and 62
        {empty, out + "/empty.xls", calc::xls_sheet_rows},
        {tail, out + "/again.xls", calc::xls_sheet_rows},
    };
    // A file already under the last name: the export replaces it.
    rectest::write_bytes(out + "/again.xls", "old contents");
    std::vector<std::string> files;
    // All four jobs go through the same Office, which the first export starts.
    for (const Job& j : jobs) {
        calc::ExportProgress progress;
        const calc::ExportResult r = calc::export_xls(office, *j.table, j.file, progress, j.sheet_rows);
        ASSERT_TRUE(r.ok) << j.file << ": " << r.message;
        EXPECT_EQ(r.rows, j.table->rows());
        EXPECT_EQ(progress.rows_done.load(), j.table->rows());
        // A written .xls must begin with the OLE2 compound-file signature.
        EXPECT_EQ(calctest::first_bytes(j.file, 4), "\xD0\xCF\x11\xE0") << j.file << " is OLE2";
        files.push_back(j.file);
    }
    // stop ends the office process and resets pid to 0. After it no temporary file may remain in
    // the output folder.
    EXPECT_GT(office.pid(), 0);
    office.stop();
    EXPECT_EQ(office.pid(), 0);
    EXPECT_TRUE(calctest::temporaries(out).empty());

    // One call reads every file back in a separate process and returns them by name as sheets of
    // rows of cell texts.
    const auto read = read_xls(files, dir.path());
    for (const Job& j : jobs) {
        SCOPED_TRACE(j.file);
        // The expected sheets come from the snapshot itself, cut as in expected_sheets, so any
        // difference in paging or cells shows up.
        const auto expected = expected_sheets(*j.table, j.sheet_rows);
        const auto it = read.find(j.file);
        ASSERT_NE(it, read.end());
        ASSERT_EQ(it->second.size(), expected.size());
        for (std::size_t s = 0; s < expected.size(); ++s) {
            const auto& got = it->second[s];
            ASSERT_EQ(got.size(), expected[s].size()) << "rows of sheet " << s;
            for (std::size_t r = 0; r < got.size(); ++r) {
                ASSERT_EQ(got[r].size(), expected[s][r].size()) << "row " << r;
                for (std::size_t c = 0; c < got[r].size(); ++c)
                    ASSERT_EQ(got[r][c], expected[s][r][c]) << "sheet " << s << " row " << r
                                                            << " column " << c;
            }
        }
    }
    lib::set_decimal_separator('\0');
}

// Faults that leave no office behind and nothing under the target's name.
TEST(CalcExport, NoOfficeOrNoPlaceToWrite) {
    rectest::TempFolder dir;
    calctest::write_table(dir.path(), 5);
    TextGrid grid;
    ASSERT_TRUE(grid.open_table(dir.file(reg_file::table_file_name)));
    const auto table = calc::TableSnapshot::of_rows(grid, 0, 4);

    calc::OfficeOptions missing;
    // The office path points into a folder that does not exist.
    missing.soffice = dir.path() + "no-office/soffice";
    calc::Office office(missing);
    calc::ExportProgress progress;
    calc::ExportResult r = calc::export_xls(office, *table, dir.file("t.xls"), progress);
    EXPECT_FALSE(r.ok);
    // The message must start with the start-error prefix and also name the program as not found.
    EXPECT_EQ(r.message.rfind(calc::office_start_error, 0), 0u) << r.message;
    EXPECT_NE(r.message.find("не найдена"), std::string::npos) << r.message;
    EXPECT_EQ(office.pid(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("t.xls")));
    EXPECT_TRUE(calctest::temporaries(dir.path()).empty());

    // Neither a missing folder nor a folder under the target's name starts an office.
    calc::Office unused;
    r = calc::export_xls(unused, *table, dir.file("no-folder/t.xls"), progress);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("не удалось записать файл"), std::string::npos) << r.message;
    // A directory under the target's name must be refused with a message that mentions a folder.
    std::filesystem::create_directories(dir.file("folder.xls"));
    r = calc::export_xls(unused, *table, dir.file("folder.xls"), progress);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("папка"), std::string::npos) << r.message;
    EXPECT_EQ(unused.pid(), 0);
}

// The office killed under a running export, then frozen (a hang): each time a clear message,
// the old file under the target name untouched, no temporary left, and the next export works.
TEST(CalcExport, OfficeKilledOrHungMidExport) {
    rectest::TempFolder dir;
    const std::string office_path = calctest::soffice();
    ASSERT_FALSE(office_path.empty());
    // 20000 rows keep the export busy long enough to interrupt it once 2000 rows are done.
    calctest::write_table(dir.path(), 20000);
    TextGrid grid;
    ASSERT_TRUE(grid.open_table(dir.file(reg_file::table_file_name)));
    const auto table = calc::TableSnapshot::of_rows(grid, 0, grid.table.count() - 1);
    const std::string target = dir.file("table.xls");
    rectest::write_bytes(target, "the previous export");

    calc::OfficeOptions options;
    options.soffice = office_path;
    // The 3-second call limit is the number the hang message has to state.
    options.call_limit = std::chrono::seconds(3);
    calc::Office office(options);
    struct Case {
        int signal;
        const char* said;
    } cases[] = {{SIGKILL, "неожиданно завершился"}, {SIGSTOP, "не ответил за 3 с"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        calc::ExportProgress progress;
        calc::ExportResult r;
        // The export runs on a worker thread while this thread watches its progress counters.
        std::thread worker([&] { r = calc::export_xls(office, *table, target, progress); });
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The wait stops at 2000 rows, on cancel, at completion or after 60 s, so a stuck export
        // cannot hold the test forever.
        while (progress.rows_done < 2000 && !progress.cancel &&
               std::chrono::steady_clock::now() < give_up && progress.stage != calc::Stage::done)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // kill with -pid signals the office's whole process group, so processes it started get the
        // signal too.
        const pid_t pid = office.pid();
        ASSERT_GT(pid, 0);
        ::kill(-pid, c.signal);
        worker.join();
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find(c.said), std::string::npos) << r.message;
        // Neither failure may touch the earlier file under the target name.
        EXPECT_EQ(rectest::read_bytes(target), "the previous export");
        EXPECT_TRUE(calctest::temporaries(dir.path()).empty());
        // stop is needed after each case: it ends a frozen process and leaves the Office ready to
        // start a new one.
        office.stop();
        // kill with signal 0 fails once the process no longer exists.
        EXPECT_NE(::kill(pid, 0), 0) << "the office process is gone";
    }
    // After both failures the same Office must start anew and write a valid file.
    const auto small = calc::TableSnapshot::of_rows(grid, 0, 9);
    calc::ExportProgress progress;
    const calc::ExportResult r = calc::export_xls(office, *small, target, progress);
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(calctest::first_bytes(target, 4), "\xD0\xCF\x11\xE0");
}

}  // namespace
