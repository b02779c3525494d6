// "tavro export table ... OUT.xls" as a script on a headless station runs it: the program
// starts its own LibreOffice, the file is read back by LibreOffice's converter in a separate
// process, and the faults say what happened with a non-zero status and leave no file.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../output/calc_test_util.h"
#include "e2e_support.h"
#include "lib/numstr.h"
#include "output/calc_export.h"
#include "records/records_test_util.h"
#include "settings/configuration.h"

namespace {

namespace fs = std::filesystem;

using e2e::Outcome;

Outcome tavro(const std::string& env, const std::string& args) {
    return e2e::run_command(env + " '" + std::string(TAVRO_BIN_DIR) + "/tavro' " + args);
}

TEST(ExportXlsCommand, TableToXlsReadBackAndFaults) {
    rectest::TempFolder root;
    const std::string office = calctest::soffice();
    ASSERT_FALSE(office.empty());
    const std::string home = root.path() + "station/";
    const std::string data = home + "default/default/";
    fs::create_directories(data);
    std::ofstream(home + Configuration::settings_file_name) << "";
    calctest::write_table(data, 150);
    const std::string env = "TAVRO_HOME='" + home + "' TAVRO_SOFFICE='" + office + "'";

    // 13.12.2026 7:00 + 10 min per record: 8:00 .. 9:00 are records 6 .. 12.
    const std::string out = root.path() + "out 1.xls";
    Outcome r = tavro(env, "export table --from '2026-12-13 08:00' --to '2026-12-13 09:00' '" +
                               out + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(": 7 строк"), std::string::npos) << r.out;
    EXPECT_EQ(calctest::first_bytes(out, 4), "\xD0\xCF\x11\xE0");
    const auto sheets = calctest::read_xls({out}, root.path());
    ASSERT_EQ(sheets.count(out), 1u);
    ASSERT_EQ(sheets.at(out).size(), 1u);
    const auto& cells = sheets.at(out)[0];
    // The program wrote with the decimal separator of its own locale: compare with the same.
    lib::set_decimal_separator(lib::locale_decimal_separator(""));
    TextGrid grid;
    ASSERT_TRUE(grid.open_table(data + reg_file::table_file_name));
    ASSERT_EQ(cells.size(), 8u);
    for (int row = 0; row < 8; ++row) {
        ASSERT_EQ(cells[static_cast<std::size_t>(row)].size(), 19u);
        for (int c = 0; c < 19; ++c)
            EXPECT_EQ(cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(c)],
                      grid.cell_text(c, row == 0 ? 0 : row + 6))
                << "row " << row << " column " << c;
    }
    lib::set_decimal_separator('\0');

    struct Case {
        std::string env, args;
        std::string says;
    };
    const std::string none = root.path() + "none.xls";
    const Case cases[] = {
        {env, "export table --from '2099-01-01 00:00' '" + none + "'", "нет записей"},
        {"TAVRO_HOME='" + home + "' TAVRO_SOFFICE='" + root.path() + "nowhere/soffice'",
         "export table '" + none + "'", calc::office_start_error},
        {env, "export table '" + root.path() + "no folder/" + "x.xls'", "не удалось записать"},
    };
    for (const Case& c : cases) {
        r = tavro(c.env, c.args);
        EXPECT_EQ(r.status, 1) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_FALSE(fs::exists(none));
    }
    EXPECT_TRUE(calctest::temporaries(root.path()).empty());
}

}  // namespace
