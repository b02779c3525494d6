/*
 * Checks Journal, which stamps each entry with the time from the clock it was given, keeps the
 * lines in memory and writes each entry at once to an attached file as cp1251 text with CRLF ends.
 * The fixture makes a fresh folder per test through mkdtemp and removes it in TearDown. It fixes
 * the clock at 9:05:07 on 3 March 2024, so every stamp is known. The cases cover the stamp format,
 * immediate writes, clearing, the 257-line cap, line breaks on load, change signals and a file
 * that cannot be written.
 */
#include "records/journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/datetime.h"

namespace {

namespace fs = std::filesystem;

class JournalTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "tavro-journal-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer in place and returns null on failure, so the
        // ASSERT ends SetUp before dir is set.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        // A Cyrillic file name, so the journal is exercised with a name outside ASCII.
        path = (dir / "события.txt").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    void write_bytes(const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    std::string read_bytes() {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> folder_entries() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        return names;
    }

    fs::path dir;
    std::string path;
    // 9:05:07 on 3 March 2024.
    double clock_value = lib::encode_date_time(2024, 3, 3, 9, 5, 7);
    // The lambda reads clock_value on each call; clock_value is declared first so it exists before
    // the Journal is built.
    Journal journal{[this] { return clock_value; }};
};

// The stamp is the unpadded hour, padded minutes and seconds, then the unpadded day, padded month
// and four-digit year, all in brackets and followed by five spaces, as in 0:00:00 1.01.2024.
TEST(JournalEntryText, PrefixesTheLocalTime) {
    struct Case {
        double when;
        const char* expected;
    } cases[] = {
        {lib::encode_date_time(2024, 3, 3, 9, 5, 7), "[9:05:07 3.03.2024]     Запуск программы"},
        {lib::encode_date_time(1999, 12, 31, 23, 59, 59),
         "[23:59:59 31.12.1999]     Запуск программы"},
        {lib::encode_date_time(2024, 1, 1, 0, 0, 0), "[0:00:00 1.01.2024]     Запуск программы"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(journal_entry_text("Запуск программы", c.when), c.expected);
    // An empty message gives an empty line with no stamp, which is why an empty entry later writes
    // a bare CRLF.
    EXPECT_EQ(journal_entry_text("", cases[0].when), "");
}

TEST_F(JournalTest, EachEntryReachesTheFileAtOnceInCp1251) {
    // Attaching a path with no file yet gives an empty journal rather than a failure.
    journal.attach_journal(path);  // no file yet: empty journal
    EXPECT_TRUE(journal.lines().empty());
    journal.add_journal_entry("Запуск программы");
    // Written before any flush, so a crash now loses nothing. Bytes from the cp1251 chart.
    EXPECT_EQ(read_bytes(),
              "[9:05:07 3.03.2024]     "
              "\xC7\xE0\xEF\xF3\xF1\xEA \xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xFB\r\n");
    journal.add_journal_entry("中");  // not in cp1251
    // A character cp1251 lacks is written as '?', and the line still ends with CRLF.
    EXPECT_EQ(read_bytes().substr(read_bytes().size() - 3), "?\r\n");
    // Only the journal file is in the folder, so no temporary file from the write is left behind.
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"события.txt"});  // no temporary left

    // A fresh Journal reading the file gets the lines back decoded from cp1251, '?' included.
    Journal reopened;
    reopened.attach_journal(path);
    EXPECT_EQ(reopened.lines(),
              (std::vector<std::string>{"[9:05:07 3.03.2024]     Запуск программы",
                                        "[9:05:07 3.03.2024]     ?"}));
}

TEST_F(JournalTest, ClearThenCloseLeavesThreeLines) {
    write_bytes("old 1\r\nold 2\r\n");
    journal.attach_journal(path);
    // clear_journal drops both old lines and writes one stamped entry of its own, the first line
    // of the expected bytes.
    journal.clear_journal();
    journal.add_journal_entry("Закрытие программы");
    // The empty entry adds a bare CRLF line, the third of the three.
    journal.add_journal_entry("");
    // flush returns true because the file could be written.
    EXPECT_TRUE(journal.flush_journal());
    EXPECT_EQ(read_bytes(),
              "[9:05:07 3.03.2024]     \xCE\xF7\xE8\xF9\xE5\xED \xE6\xF3\xF0\xED\xE0\xEB\r\n"
              "[9:05:07 3.03.2024]     "
              "\xC7\xE0\xEA\xF0\xFB\xF2\xE8\xE5 \xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xFB\r\n"
              "\r\n");
}

TEST_F(JournalTest, KeepsAtMost257LinesAfterAnAddition) {
    std::string bytes;
    for (int i = 0; i < 300; ++i) bytes += "line " + std::to_string(i) + "\r\n";
    write_bytes(bytes);
    journal.attach_journal(path);
    // attach keeps all 300 lines; the cap applies only when an entry is added.
    ASSERT_EQ(journal.lines().size(), 300u);  // loading does not trim
    journal.add_journal_entry("x");
    ASSERT_EQ(journal.lines().size(), 257u);
    EXPECT_EQ(journal.lines().front(), "line 44");
    journal.add_journal_entry("y");
    EXPECT_EQ(journal.lines().size(), 257u);
    EXPECT_EQ(journal.lines().front(), "line 45");
}

TEST_F(JournalTest, LoadsWhateverLineBreaksTheFileHas) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a\r\n\r\n", {"a", ""}},
        {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
        {"\xA8\xEB\xEA\xE0", {"Ёлка"}},
        {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
    };
    // Each pass attaches again and replaces the lines: \r, \n and \r\n each end a line, a final
    // break adds no empty line, a last line without a break is kept, cp1251 bytes decode, and a
    // NUL byte stays inside its line.
    for (const auto& c : cases) {
        write_bytes(c.bytes);
        journal.attach_journal(path);
        EXPECT_EQ(journal.lines(), c.lines);
    }
}

TEST_F(JournalTest, ReportsEveryChangeOnce) {
    int changes = 0;
    journal.changed.connect([&] { ++changes; });
    journal.attach_journal(path);
    journal.add_journal_entry("a");
    journal.clear_journal();
    // attach, add and clear each emit changed exactly once, 3 in all; after clear only its own
    // entry remains.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(journal.lines().size(), 1u);
}

TEST_F(JournalTest, AnUnwritableFileKeepsTheJournalInMemory) {
    // The folder is missing, so the file cannot be created.
    journal.attach_journal((dir / "missing-folder" / "события.txt").string());
    journal.add_journal_entry("a");  // no error escapes
    // flush reports the failure, but the entry stays in lines.
    EXPECT_FALSE(journal.flush_journal());
    EXPECT_EQ(journal.lines().size(), 1u);

    Journal unattached;
    unattached.add_journal_entry("b");
    // Without attach there is nothing to write to: flush returns false and no file appears in the
    // folder.
    EXPECT_FALSE(unattached.flush_journal());
    EXPECT_EQ(folder_entries().size(), 0u);
}

}  // namespace
