/*
 * Checks reg_file: the 145-byte table record and its file, the table time format, the column list
 * file and the STRUCT_FILE reader. Golden bytes fix the layouts. File tests drive a table on disk
 * through append, in-place edits, row removal and clearing. They check its state when the file has
 * a torn tail, cannot be opened, is cut by another process while open, or its writer is killed
 * right after an append. TableFile makes a fresh TempFolder per test, so each test starts with no
 * data.tim.
 */
#include "records/reg_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <vector>

#include "records/records_test_util.h"

namespace {

using rectest::hex;
using rectest::zeros;

// The 13 values of a result set of six gases: absolute, total, relative.
constexpr float thirteen[13] = {1, 2, 3, 4, 0.5f, 0.25f, 10, 8, 4, 1.5f, 100, 0.5f, 2};

// Only the first 13 of the 32 values are set; the golden bytes expect the other 19 to be zero.
reg_file::Record thirteen_record() {
    reg_file::Record r;
    r.time = 86400;  // 1 January 1970, 00:00:00
    r.depth = 1500.0f;
    for (int i = 0; i < 13; ++i) r.values[static_cast<std::size_t>(i)] = thirteen[i];
    return r;
}

// Written from the record layout: flag, time, depth, reserved, 32 values, reserved.
std::string thirteen_record_bytes() {
    // 1 + 4 + 4 + 4 + 32 × 4 + 4 = 145 bytes; time 86400 is 0x00015180 and depth 1500.0f is
    // 0x44BB8000, both little-endian, and the 13 set values are followed by 19 zero values and the
    // zero reserved field.
    return hex("00 | 80 51 01 00 | 00 80 BB 44 | 00 00 00 00 |"
               "00 00 80 3F  00 00 00 40  00 00 40 40  00 00 80 40  00 00 00 3F  00 00 80 3E"
               "00 00 20 41"
               "00 00 00 41  00 00 80 40  00 00 C0 3F  00 00 C8 42  00 00 00 3F  00 00 00 40") +
           zeros(19 * 4) + zeros(4);
}

TEST(TableRecord, BytesOfTheThirteenRecordExample) {
    const std::string golden = thirteen_record_bytes();
    // The golden length must equal record_size, so a layout with a field too many or too few fails
    // here first.
    ASSERT_EQ(golden.size(), reg_file::record_size);
    EXPECT_EQ(reg_file::encode_record(thirteen_record()), golden);
    EXPECT_EQ(reg_file::decode_record(reinterpret_cast<const unsigned char*>(golden.data())),
              thirteen_record());
}

TEST(TableTime, EncodingAndText) {
    struct Case {
        reg_file::TableTime t;
        std::int32_t value;
        const char* text;
    };
    // The stored value counts seconds so that 1 January 1970 00:00 is 86400, one day more than
    // Unix time: 5.03.2024 9:07 is Unix 1709629620, plus 86400 = 1709716020. For 29.02.1972, 59
    // days of 1972 pass before it, and the +1 is the same one-day offset. The text drops seconds
    // and ends with a space.
    const Case cases[] = {
        {{1970, 1, 1, 0, 0, 0}, 86400, "1.01.1970 0:00 "},
        {{1970, 1, 1, 1, 1, 1}, 86400 + 3661, "1.01.1970 1:01 "},
        {{1970, 12, 31, 23, 59, 59}, 365 * 86400 + 86399, "31.12.1970 23:59 "},
        {{1971, 1, 1, 0, 0, 0}, 366 * 86400, "1.01.1971 0:00 "},
        {{1972, 2, 29, 12, 0, 0}, (365 + 365 + 59 + 1) * 86400 + 43200, "29.02.1972 12:00 "},
        {{1972, 3, 1, 0, 0, 0}, (365 + 365 + 60 + 1) * 86400, "1.03.1972 0:00 "},
        {{2024, 3, 5, 9, 7, 0}, 1709716020, "5.03.2024 9:07 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(reg_file::encode_table_time(c.t), c.value);
        EXPECT_EQ(reg_file::decode_table_time(c.value), c.t);
        EXPECT_EQ(reg_file::table_time_text(c.value), c.text);
    }
}

TEST(TableTime, EveryDayOfTheRangeRoundTrips) {
    // Every day from 1 to 24799 at 1:02:03 (3723 s) must come back from decode then encode; the
    // last, 24799 × 86400 + 3723 = 2,142,637,323, stays under INT32_MAX.
    for (std::int32_t day = 1; day < 24800; ++day) {
        const std::int32_t v = day * 86400 + 3723;
        ASSERT_EQ(reg_file::encode_table_time(reg_file::decode_table_time(v)), v) << day;
    }
    // Values no clock gives still decode without trouble.
    for (std::int32_t v : {0, -1, -86401, INT32_MIN, INT32_MAX}) {
        // For these values only the hour's sign and the month's upper bound are checked.
        const reg_file::TableTime t = reg_file::decode_table_time(v);
        EXPECT_GE(t.hour, 0);
        EXPECT_LE(t.month, 12);
    }
}

// Each entry is 6 + 6 + 2 + 10 bytes of zero-terminated text, then 24 bytes of four-byte numbers
// and one final byte, 49 bytes in all.
std::string methane_entry_bytes() {
    // "метан" twice, "%", "метан_абс", -1, 100, 0, 0, 100, 1, 0
    return hex(
        "EC E5 F2 E0 ED 00 | EC E5 F2 E0 ED 00 | 25 00 | EC E5 F2 E0 ED 5F E0 E1 F1 00 |"
        "FF FF FF FF | 00 00 C8 42 | 00 00 00 00 | 00 00 00 00 | 00 00 C8 42 |"
        "01 00 00 00 | 00");
}

TEST(ColumnList, EntryBytes) {
    // for_result fills the descriptor from the two names, and its encoding must match the
    // hand-written entry.
    const auto methane = reg_file::column_descriptor::for_result("метан", "метан_абс");
    EXPECT_EQ(reg_file::encode_columns({methane}), methane_entry_bytes());
    const std::string two = methane_entry_bytes() + methane_entry_bytes();
    EXPECT_EQ(reg_file::decode_columns(two),
              (std::vector<reg_file::column_descriptor>{methane, methane}));

    rectest::TempFolder dir;
    // save_columns writes exactly the two entries, and load_columns reads both back.
    ASSERT_TRUE(reg_file::save_columns(dir.file("inpgti.nbl"), {methane, methane}));
    EXPECT_EQ(rectest::read_bytes(dir.file("inpgti.nbl")), two);
    EXPECT_EQ(reg_file::load_columns(dir.file("inpgti.nbl")).size(), 2u);
}

TEST(ColumnList, AtMostThirtyTwoEntries) {
    // Whether the 40 entries come from encode_columns, hand-written bytes or a file, reading stops
    // at 32.
    std::vector<reg_file::column_descriptor> many(
        40, reg_file::column_descriptor::for_result("a", "b"));
    EXPECT_EQ(reg_file::decode_columns(reg_file::encode_columns(many)).size(), 32u);
    std::string bytes;
    for (int i = 0; i < 40; ++i) bytes += methane_entry_bytes();
    EXPECT_EQ(reg_file::decode_columns(bytes).size(), 32u);

    rectest::TempFolder dir;
    rectest::write_bytes(dir.file("inpgti.nbl"), bytes);
    EXPECT_EQ(reg_file::load_columns(dir.file("inpgti.nbl")).size(), 32u);
}

TEST(ColumnList, CutOffAndMissingFiles) {
    rectest::TempFolder dir;
    EXPECT_TRUE(reg_file::load_columns(dir.file("missing.nbl")).empty());
    rectest::write_bytes(dir.file("empty.nbl"), "");
    EXPECT_TRUE(reg_file::load_columns(dir.file("empty.nbl")).empty());

    // Cut inside the parameter name: the entry is read with what there is, the rest 0.
    const std::string entry = methane_entry_bytes();
    // The second entry is cut at 20 bytes: 14 go to the two names and the unit, leaving 6 bytes of
    // the parameter name, which read as "метан_" with no terminator.
    rectest::write_bytes(dir.file("cut.nbl"), entry + entry.substr(0, 20));
    const auto cut = reg_file::load_columns(dir.file("cut.nbl"));
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[1].parameter_name, "метан_");
    EXPECT_EQ(cut[1].kind, 0);
    EXPECT_EQ(cut[1].range, (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(cut[1].flag, 0);

    // The mapped reader and the byte decoder agree on every cut.
    for (std::size_t n = 0; n <= entry.size() * 2; ++n) {
        const std::string bytes = (entry + entry).substr(0, n);
        rectest::write_bytes(dir.file("p.nbl"), bytes);
        EXPECT_EQ(reg_file::load_columns(dir.file("p.nbl")), reg_file::decode_columns(bytes)) << n;
    }
}

TEST(StructFile, EndFlagAfterTheLastByte) {
    rectest::TempFolder dir;
    // 41 00 is a one-character zero-terminated text, 02 00 00 00 a little-endian 2, and 07 a
    // single byte.
    rectest::write_bytes(dir.file("f"), hex("41 00 02 00 00 00 07"));
    reg_file::STRUCT_FILE f(dir.file("f"), reg_file::STRUCT_FILE::Mode::read);
    ASSERT_TRUE(f.is_open());
    EXPECT_EQ(f.read_text(), "A");
    EXPECT_EQ(f.read_int(), 2);
    // One byte is still unread, so eof stays false; it turns true once the last byte is taken,
    // without a failed read first.
    EXPECT_FALSE(f.eof());
    EXPECT_EQ(f.read_byte(), 7);
    EXPECT_TRUE(f.eof());
    // Past the end every reader returns zero or empty.
    EXPECT_EQ(f.read_int(), 0);
    EXPECT_EQ(f.read_text(), "");
    EXPECT_EQ(f.read_float(), 0.0f);
}

class TableFile : public testing::Test {
protected:
    std::string path() const { return dir.file("data.tim"); }
    // Time 86400 + n, depth n and value k set to n × 100 + k make every field of every record
    // distinct, so a byte in the wrong place shows.
    static reg_file::Record numbered(int n) {
        reg_file::Record r;
        r.time = 86400 + n;
        r.depth = static_cast<float>(n);
        for (int k = 0; k < 32; ++k)
            r.values[static_cast<std::size_t>(k)] = static_cast<float>(n * 100 + k);
        return r;
    }
    void fill(int n) {
        // Appends records 1..n in order, so row i has depth i + 1.
        for (int i = 1; i <= n; ++i) ASSERT_TRUE(file.append(numbered(i)));
    }
    std::vector<int> depths() const {
        std::vector<int> out;
        for (int i = 0; i < file.count(); ++i) out.push_back(static_cast<int>(file.depth(i)));
        return out;
    }

    rectest::TempFolder dir;
    reg_file::File file;
};

TEST_F(TableFile, CreatedEmptyThenAppendedWholeRecords) {
    ASSERT_TRUE(file.open(path()));
    // open creates the missing file.
    EXPECT_TRUE(std::filesystem::exists(path()));
    EXPECT_EQ(file.count(), 0);
    ASSERT_TRUE(file.append(thirteen_record()));
    EXPECT_EQ(file.count(), 1);
    // The file holds exactly the 145 golden bytes.
    EXPECT_EQ(rectest::read_bytes(path()), thirteen_record_bytes());
    EXPECT_EQ(file.record(0), thirteen_record());
    EXPECT_EQ(file.time(0), 86400);
    // Index 12 is the thirteenth value, 2.
    EXPECT_EQ(file.value(0, 12), 2.0f);

    // Another handle reads what was appended at once, and sees the count.
    reg_file::File other;
    // A second File opened on the same path counts the record the first one appended.
    ASSERT_TRUE(other.open(path()));
    EXPECT_EQ(other.count(), 1);
    ASSERT_TRUE(file.append(numbered(2)));
    // Two appends through file leave 2 × 145 = 290 bytes.
    EXPECT_EQ(rectest::read_bytes(path()).size(), 2 * reg_file::record_size);
}

TEST_F(TableFile, TornTailIsIgnoredAndCutBeforeTheNextAppend) {
    const std::string two =
        reg_file::encode_record(numbered(1)) + reg_file::encode_record(numbered(2));
    // Two whole records plus 50 stray bytes make 340 bytes, of which only 290 count.
    rectest::write_bytes(path(), two + std::string(50, '\x7F'));
    ASSERT_TRUE(file.open(path()));
    EXPECT_EQ(file.count(), 2);
    // The append drops the 50-byte tail first, so the new record starts at byte 290 and the file
    // ends as three whole records.
    ASSERT_TRUE(file.append(numbered(3)));
    EXPECT_EQ(file.count(), 3);
    EXPECT_EQ(rectest::read_bytes(path()), two + reg_file::encode_record(numbered(3)));
}

TEST_F(TableFile, InPlaceEditsReachTheFile) {
    ASSERT_TRUE(file.open(path()));
    fill(3);
    // Row 1's depth sits after its 1-byte flag and 4-byte time: byte 145 + 5 = 150.
    ASSERT_TRUE(file.set_depth(1, 1500.0f));
    // Value 31 of row 2 is at 2 × 145 + 13 + 31 × 4 = 427, the 13 being flag, time, depth and the
    // reserved field.
    ASSERT_TRUE(file.set_value(2, 31, 1.0f));
    // Row 3 of three rows, value 32 of 0..31 and row -1 are out of range and refused.
    EXPECT_FALSE(file.set_value(3, 0, 1.0f));
    EXPECT_FALSE(file.set_value(0, 32, 1.0f));
    EXPECT_FALSE(file.set_depth(-1, 1.0f));
    const std::string bytes = rectest::read_bytes(path());
    EXPECT_EQ(bytes.substr(145 + 5, 4), hex("00 80 BB 44"));
    EXPECT_EQ(bytes.substr(2 * 145 + 13 + 31 * 4, 4), hex("00 00 80 3F"));
}

TEST_F(TableFile, RemovingAndZeroingRows) {
    struct Case {
        int first, last;
        bool zero;
        std::vector<int> depths;
    };
    // first and last are row indices, both included and clipped to 0..4; an empty range changes
    // nothing, and zero keeps the rows but clears their 32 values.
    const Case cases[] = {
        {1, 2, false, {1, 4, 5}},   // rows 2..3 of five
        {0, 4, false, {}},          // everything
        {3, 99, false, {1, 2, 3}},  // clipped to the records
        {-5, 0, false, {2, 3, 4, 5}},
        {3, 2, false, {1, 2, 3, 4, 5}},  // empty range
        {1, 2, true, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last << (c.zero ? " zero" : ""));
        // Removed so that open starts an empty table for each case.
        std::filesystem::remove(path());
        ASSERT_TRUE(file.open(path()));
        fill(5);
        file.remove_rows(c.first, c.last, c.zero);
        EXPECT_EQ(depths(), c.depths);
        EXPECT_EQ(rectest::read_bytes(path()).size(), c.depths.size() * reg_file::record_size);
        // Removal must not leave a file named temporary in the folder.
        EXPECT_FALSE(std::filesystem::exists(dir.file("temporary")));
        if (c.zero) {
            for (int i = 0; i < 5; ++i)
                for (int k = 0; k < 32; ++k)
                    ASSERT_EQ(file.value(i, k),
                              (i == 1 || i == 2)
                                  ? 0.0f
                                  : numbered(i + 1).values[static_cast<std::size_t>(k)]);
            // Zeroing clears the values only: row 2 keeps its time 86400 + 3.
            EXPECT_EQ(file.time(2), 86400 + 3);
        }
    }
}

TEST_F(TableFile, ClearingLeavesAnEmptyTable) {
    ASSERT_TRUE(file.open(path()));
    fill(3);
    // clear empties the file to 0 bytes and leaves it open for the next append.
    ASSERT_TRUE(file.clear());
    EXPECT_TRUE(file.is_open());
    EXPECT_EQ(file.count(), 0);
    EXPECT_EQ(std::filesystem::file_size(path()), 0u);
    ASSERT_TRUE(file.append(numbered(7)));
    EXPECT_EQ(depths(), std::vector<int>{7});
}

TEST_F(TableFile, UnopenableTableHasNoRecords) {
    // With a folder at the path the file cannot open, and every later call fails or shows nothing.
    std::filesystem::create_directory(path());  // a folder where the file should be
    EXPECT_FALSE(file.open(path()));
    EXPECT_EQ(file.count(), 0);
    EXPECT_FALSE(file.append(numbered(1)));
    EXPECT_FALSE(file.remove_rows(0, 0, false));
}

// Another program cuts the table while it is open: reads, edits, zeroing and removal must not
// reach past the new end (through a mapping that would be SIGBUS); the table shows what is
// left and says once that it was cut.
TEST_F(TableFile, CutFromOutsideWhileOpen) {
    struct Case {
        const char* step;
        std::size_t cut_to;  // bytes left
        int left;            // whole records left
    };
    // cut_to in bytes: 350 leaves 2 whole records, 145 one, 0 none, 436 three and 152 one; the
    // partial tail of each is not counted.
    const Case cases[] = {{"read", 2 * 145 + 60, 2},
                          {"edit", 145, 1},
                          {"zero", 0, 0},
                          {"remove", 3 * 145 + 1, 3},
                          {"append", 145 + 7, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        std::filesystem::remove(path());
        ASSERT_TRUE(file.open(path()));
        fill(6);
        std::vector<std::pair<int, int>> said;
        // scoped_connection disconnects at the end of each pass, so the lambda never outlives
        // said.
        boost::signals2::scoped_connection seen =
            file.shortened.connect([&](int had, int has) { said.emplace_back(had, has); });
        // The table still counts 6 records until a later call finds the file shorter.
        std::filesystem::resize_file(path(), c.cut_to);  // as another process would
        const std::string step = c.step;
        if (step == "read") {
            // Every record the table still counts is read; those beyond the end read as 0.
            for (int i = 0; i < 6; ++i) {
                (void)file.record(i);
                (void)file.value(i, 31);
                (void)file.time(i);
            }
            EXPECT_EQ(depths(), (std::vector<int>{1, 2}));
        } else if (step == "edit") {
            // Rows 4 and 5 no longer exist and are refused, while row 0 is still inside the file
            // and is written.
            EXPECT_FALSE(file.set_value(4, 3, 1.0f));
            EXPECT_FALSE(file.set_depth(5, 1.0f));
            EXPECT_TRUE(file.set_depth(0, 42.0f));
        } else if (step == "zero") {
            // With nothing left, the range 0..5 reaches past the end and zeroing reports failure.
            EXPECT_FALSE(file.remove_rows(0, 5, true));
        } else if (step == "remove") {
            // Three records are left, and removing row 0 leaves two.
            file.remove_rows(0, 0, false);
        } else {
            ASSERT_TRUE(file.append(numbered(7)));
        }
        // Remove leaves one fewer than were left; append adds one to the single record left.
        const int expected = step == "remove" ? c.left - 1 : step == "append" ? 2 : c.left;
        EXPECT_EQ(file.count(), expected);
        EXPECT_EQ(rectest::read_bytes(path()).size() / 145, static_cast<std::size_t>(expected));
        // shortened fires exactly once per cut, with the old count 6 and the number of whole
        // records left.
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0], std::make_pair(6, c.left));
        // The file stays in use: the next result goes in after what is left.
        const int before = file.count();
        // The next append goes after what is left, so its depth 8 is at index before.
        ASSERT_TRUE(file.append(numbered(8)));
        EXPECT_EQ(file.count(), before + 1);
        EXPECT_EQ(file.depth(before), 8.0f);
        // Closed so the next case can remove the file and open it afresh.
        file.close();
    }
}

TEST_F(TableFile, AppendedRecordSurvivesTheProcessBeingKilled) {
    // The child opens, appends and kills itself with SIGKILL, which runs no destructors or close;
    // _exit(1) is reached only if open or append failed.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        reg_file::File f;
        if (f.open(path()) && f.append(numbered(9))) ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that exited normally means open or append failed there.
    ASSERT_TRUE(WIFSIGNALED(status));
    // The file holds the one record, so append had put it in the file before returning.
    EXPECT_EQ(rectest::read_bytes(path()), reg_file::encode_record(numbered(9)));
}

}  // namespace
