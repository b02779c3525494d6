/*
 * Checks lib::IniFile, which reads and writes one file by section and key, matches names without
 * regard to case, and stores cp1251 text with CRLF line ends. Each write goes to disk at once,
 * unless an UpdateScope holds writes in memory until the scope ends. In the shown cases the file
 * is read again before writing, so two objects on one file lose no keys. Broken files read as
 * empty; a damaged one is copied beside the original and reported once through a static queue, and
 * failed writes are counted.
 */
#include "settings/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace {

using test::cp1251;
using namespace std::string_literals;

class IniFileTest : public ::testing::Test {
protected:
    test::TempFolder dir;
    // The path names test.ini, which no test has created yet.
    std::string path = dir.file("test.ini");
};

TEST_F(IniFileTest, WritesAppendReplaceAndMatchNamesWithoutCase) {
    lib::IniFile ini(path);
    EXPECT_TRUE(ini.write_string("Газ", "Ключ", "Значение"));
    EXPECT_TRUE(ini.write_string("газ", "ключ2", "1"));
    EXPECT_TRUE(ini.write_string("Other", "a", "b"));
    // The value is replaced under the key's first spelling, "Ключ", in the section spelled "Газ".
    EXPECT_TRUE(ini.write_string("ГАЗ", "КЛЮЧ", "\"new\""));  // same key, Cyrillic in capitals
    EXPECT_TRUE(ini.write_integer("OTHER", "n", -3));
    // "A" matches "a", whose value becomes 0. Keys keep the order of their first write.
    EXPECT_TRUE(ini.write_bool("other", "A", false));
    // Each write reached the file at once: the bytes are all there before the object goes.
    EXPECT_EQ(dir.read("test.ini"), cp1251("[Газ]\r\nКлюч=\"new\"\r\nключ2=1\r\n\r\n"
                                           "[Other]\r\na=0\r\nn=-3\r\n"));
    // One pair of quotes is stripped when the value is read.
    EXPECT_EQ(ini.read_string("гАз", "клЮЧ", "?"), "new");
    EXPECT_EQ(ini.read_integer("other", "N", 0), -3);
    EXPECT_EQ(ini.failure_count(), 0u);
    EXPECT_EQ(dir.entry_count(), 1u);  // no temporary file left beside it
}

TEST_F(IniFileTest, ReadsWhatOthersWroteAndKeepsTheirLines) {
    const std::string original = cp1251(
        "; written by hand\n"
        "top=before any section\n"
        "[ Порт ]\n"
        "  имя =  \"  COM3  \"  \n"
        "скорость=9600\n"
        "скорость=1\n"
        "bare line\n"
        "\n"
        "[Порт]\n"
        "лишний=2\n"
        "[Пусто]\n"
        "пусто=\n"
        "кавычки=\"a\"b\"\n"
        "одна=\"\n");
    dir.write("test.ini", original);
    lib::IniFile ini(path);
    EXPECT_EQ(ini.read_string("порт", "ИМЯ", "?"), "  COM3  ");    // blanks inside quotes kept
    EXPECT_EQ(ini.read_integer("порт", "скорость", 0), 9600);      // the first of two
    EXPECT_EQ(ini.read_string("порт", "лишний", "none"), "none");  // second section unseen
    EXPECT_EQ(ini.read_string("порт", "bare line", "none"), "none");
    // Keys above the first header cannot be reached through the section name "".
    EXPECT_EQ(ini.read_string("", "top", "none"), "none");
    EXPECT_EQ(ini.read_string("пусто", "пусто", "none"), "");
    EXPECT_EQ(ini.read_string("пусто", "кавычки", ""), "a\"b");  // one pair only
    EXPECT_EQ(ini.read_string("пусто", "одна", ""), "\"");
    EXPECT_EQ(ini.read_integer("пусто", "кавычки", 5), 5);  // not a number
    // Both "Порт" headers give a single entry.
    EXPECT_EQ(ini.read_sections(), (std::vector<std::string>{"Порт", "Пусто"}));
    // Keys come from the first "Порт" section only, and a repeated key is listed twice.
    EXPECT_EQ(ini.read_section_keys("ПОРТ"),
              (std::vector<std::string>{"имя", "скорость", "скорость"}));

    // A new key lands after the last line of its section, before the blank line; all other
    // lines stay as they were, comments included.
    ASSERT_TRUE(ini.write_string("порт", "новый", "7"));
    // Only the first "скорость" changes. The whole file is written back with CRLF in place of LF.
    ASSERT_TRUE(ini.write_string("Порт", "скорость", "19200"));
    EXPECT_EQ(dir.read("test.ini"), cp1251("; written by hand\r\n"
                                           "top=before any section\r\n"
                                           "[ Порт ]\r\n"
                                           "  имя =  \"  COM3  \"  \r\n"
                                           "скорость=19200\r\n"
                                           "скорость=1\r\n"
                                           "bare line\r\n"
                                           "новый=7\r\n"
                                           "\r\n"
                                           "[Порт]\r\n"
                                           "лишний=2\r\n"
                                           "[Пусто]\r\n"
                                           "пусто=\r\n"
                                           "кавычки=\"a\"b\"\r\n"
                                           "одна=\"\r\n"));
}

TEST_F(IniFileTest, EraseSectionAndDeleteKey) {
    dir.write("test.ini",
              "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\nz=3\r\n\r\n[c]\r\nw=4\r\n[B]\r\nv=5\r\n");
    lib::IniFile ini(path);
    // A section is removed with its header, its keys and its trailing blank line. delete_key keeps
    // the header "[a]".
    EXPECT_TRUE(ini.erase_section("B"));  // both sections of that name, with their lines
    EXPECT_TRUE(ini.delete_key("A", "X"));
    EXPECT_EQ(dir.read("test.ini"), "[a]\r\n\r\n[c]\r\nw=4\r\n");
    EXPECT_FALSE(ini.section_exists("b"));
    EXPECT_FALSE(ini.value_exists("a", "x"));
    EXPECT_TRUE(ini.value_exists("C", "W"));
    EXPECT_TRUE(ini.erase_section("nothing"));  // nothing to do is no failure
}

TEST_F(IniFileTest, MissingFileReadsAsEmptyAndIsNotCreatedByReading) {
    lib::IniFile ini(path);
    EXPECT_EQ(ini.read_string("s", "k", "def"), "def");
    EXPECT_EQ(ini.read_integer("s", "k", 3), 3);
    EXPECT_TRUE(ini.read_sections().empty());
    EXPECT_FALSE(dir.exists("test.ini"));
}

TEST_F(IniFileTest, UnwritableFolderFailsTheWriteWithoutHarm) {
    // (A missing folder: the tests may run as root, for whom permissions stop nothing.)
    lib::IniFile ini(dir.file("no-such-folder/test.ini"));
    // Without an UpdateScope the write fails at once and counts one failure.
    EXPECT_FALSE(ini.write_string("s", "k", "v"));
    EXPECT_EQ(ini.failure_count(), 1u);
    EXPECT_FALSE(ini.error().empty());
    {
        lib::IniFile::UpdateScope scope(ini);
        // Inside the scope the write only changes memory, so it succeeds. The failure comes at the
        // flush when the scope ends, and the count rises to 2.
        EXPECT_TRUE(ini.write_string("s", "k2", "v"));  // accepted; the flush fails
    }
    EXPECT_EQ(ini.failure_count(), 2u);
    // Neither write created anything in the folder.
    EXPECT_EQ(dir.entry_count(), 0u);
}

TEST_F(IniFileTest, TwoObjectsOnOneFileLoseNoWrite) {
    lib::IniFile a(path);
    lib::IniFile b(path);
    ASSERT_TRUE(a.write_string("s", "from_a", "1"));
    ASSERT_TRUE(b.write_string("s", "from_b", "2"));  // b reads a's write in first
    EXPECT_EQ(a.read_string("s", "from_b", ""), "2");
    {
        lib::IniFile::UpdateScope scope(a);
        ASSERT_TRUE(a.write_string("s", "in_scope", "3"));
        EXPECT_EQ(a.read_string("s", "in_scope", ""), "3");   // seen at once in memory
        EXPECT_EQ(b.read_string("s", "in_scope", "-"), "-");  // on disk when the scope ends
        // b writes to disk while a still holds its scope open.
        ASSERT_TRUE(b.write_string("s", "meanwhile", "4"));
    }
    lib::IniFile c(path);
    // The resulting order shows that a's flush added in_scope after b's meanwhile and did not
    // overwrite it.
    EXPECT_EQ(c.read_section_keys("s"),
              (std::vector<std::string>{"from_a", "from_b", "meanwhile", "in_scope"}));
}

TEST_F(IniFileTest, TextsOutsideCp1251AndLineBreaks) {
    lib::IniFile ini(path);
    ASSERT_TRUE(ini.write_string("s", "k", "€ ok ☺ «х»"));
    // Line breaks in keys and values each become one space, so "\r\n" turns into two spaces.
    ASSERT_TRUE(ini.write_string("s", "two\nlines", "a\r\nb"));
    // € and « » exist in cp1251 (88, AB, BB); ☺ does not and becomes '?'.
    EXPECT_EQ(dir.read("test.ini"), "[s]\r\nk=\x88 ok ? \xAB\xF5\xBB\r\ntwo lines=a  b\r\n");
    lib::IniFile again(path);
    // Reading converts back to UTF-8. The '?' stays as written.
    EXPECT_EQ(again.read_string("s", "k", ""), "€ ok ? «х»");
}

TEST_F(IniFileTest, ForeignAndBrokenFilesNeverFail) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string expected;  // value of [s] k, "-" when none
    };
    // A BOM is dropped, UTF-8 and cp1251 are both recognised, and NUL bytes stay inside a value.
    // Every case must also accept a write and read it back.
    const Case cases[] = {
        {"empty", "", "-"},
        {"truncated in a line", "[s]\r\nk=12\r\nj=3", "12"},
        {"truncated in a header", "[s]\r\nk=1\r\n[t", "1"},
        {"LF only", "[s]\nk=lf\n", "lf"},
        {"UTF-8 with BOM", "\xEF\xBB\xBF[s]\r\nk=Газ\r\n", "Газ"},
        {"UTF-8 from an editor", "[s]\nk=газ\n", "газ"},
        {"cp1251", "[s]\r\nk=\xE3\xE0\xE7\r\n", "газ"},
        {"byte 98 of no character", "[s]\r\nk=\x98\r\n", "\xC2\x98"},
        {"binary", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR[s]\0k=\xFF\xFE"s, "-"},
        {"NULs", "[s]\r\nk=a\0b\r\n"s, "a\0b"s},
        {"no equals", "[s]\r\nk\r\n", "-"},
        {"header only", "[s", "-"},
    };
    for (const Case& c : cases) {
        dir.write("test.ini", c.bytes);
        lib::IniFile ini(path);
        EXPECT_EQ(ini.read_string("s", "k", "-"), c.expected) << c.what;
        EXPECT_TRUE(ini.write_string("s", "new", "1")) << c.what;
        lib::IniFile again(path);
        EXPECT_EQ(again.read_string("s", "new", ""), "1") << c.what;
    }
}

// The names in the folder that keep a damaged test.ini, and what each holds.
std::vector<std::string> kept_copies(const test::TempFolder& dir) {
    // Collects the contents of the files whose names begin with "test.ini.damaged-"; rfind at
    // position 0 is a prefix test.
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind("test.ini.damaged-", 0) == 0)
            out.push_back(dir.read(e.path().filename().string()));
    return out;
}

TEST_F(IniFileTest, DamagedFileIsKeptBesideReportedOnceAndNeverLost) {
    struct Case {
        const char* what;
        std::string bytes;
        bool damaged;
    };
    // A cut in the last value, or an empty file, is not damage. A cut header, a key with no '=',
    // binary bytes, plain prose and a file over max_file_size are damage.
    const Case cases[] = {
        {"sound", "[s]\r\nk=1\r\n; note\r\n\r\n", false},
        {"empty", "", false},
        {"cut in the last value", "[s]\r\nk=12\r\nj=3", false},
        {"cut in a header", "[s]\r\nk=1\r\n[t", true},
        {"cut in a key name", "[s]\r\nk=1\r\nlong_na", true},
        {"binary", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, true},
        {"text that is no settings", "Hello, world\nthis is a letter\n", true},
        {"too large", "[s]\r\n" + std::string(lib::IniFile::max_file_size, ';'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is recreated so that copies kept in earlier cases are not counted.
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directory(dir.path());
        dir.write("test.ini", c.bytes);
        // Clears reports queued by earlier cases from the static queue.
        lib::IniFile::take_damage_reports();
        {
            lib::IniFile ini(path);
            EXPECT_EQ(ini.damage().empty(), !c.damaged) << ini.damage();
            // The save at exit: the file is replaced, the damaged one stays beside it.
            EXPECT_TRUE(ini.write_string("s", "saved", "1"));
        }
        lib::IniFile again(path);
        EXPECT_EQ(again.read_string("s", "saved", ""), "1");
        // The replacement file reads with no damage.
        EXPECT_TRUE(again.damage().empty());
        const auto reports = lib::IniFile::take_damage_reports();
        const auto copies = kept_copies(dir);
        if (!c.damaged) {
            EXPECT_TRUE(reports.empty());
            EXPECT_TRUE(copies.empty());
            continue;
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].path, path);
        EXPECT_FALSE(reports[0].reason.empty());
        ASSERT_EQ(copies.size(), 1u);
        // The kept copy holds the damaged bytes unchanged.
        EXPECT_EQ(copies[0], c.bytes);
        EXPECT_EQ(reports[0].kept.rfind(path + ".damaged-", 0), 0u);
    }
}

TEST_F(IniFileTest, AHugeFileIsNotRead) {
    // Hundreds of megabytes are refused from their size, without reading them.
    {
        std::ofstream out(path, std::ios::binary);
        out << "[s]\r\nk=1\r\n";
    }
    // 300u << 20 is 314572800 bytes, and the extra length reads as zero bytes. The file is refused
    // from its size alone.
    std::filesystem::resize_file(path, 300u << 20);
    lib::IniFile::take_damage_reports();
    lib::IniFile ini(path);
    EXPECT_EQ(ini.read_string("s", "k", "-"), "-");
    EXPECT_NE(ini.damage().find("слишком велик"), std::string::npos);
    EXPECT_EQ(lib::IniFile::take_damage_reports().size(), 1u);
}

TEST_F(IniFileTest, AFolderInPlaceOfTheFile) {
    // A folder with the file's name: reads give the default and writes fail.
    std::filesystem::create_directory(path);
    lib::IniFile ini(path);
    EXPECT_EQ(ini.read_string("s", "k", "def"), "def");
    EXPECT_FALSE(ini.write_string("s", "k", "v"));
}

}  // namespace
