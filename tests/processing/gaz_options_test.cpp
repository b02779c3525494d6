/*
 * Tests GazOptions, the list of gas windows, and Gaz, one entry of it: the six built-in defaults,
 * the text form of one entry, saving to and loading from an ini file, and resizing. The fixture
 * sets the decimal separator to ',' before each test, and the saved and parsed numbers below
 * depend on that. Each test gets its own temporary folder, and the ini file inside it has a
 * Cyrillic name, so non-ASCII paths are exercised as well.
 */
#include "processing/gaz_options.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "lib/numstr.h"
#include "settings/ini_file.h"
#include "test_folder.h"

namespace {

class GazOptionsTest : public testing::Test {
protected:
    void SetUp() override { lib::set_decimal_separator(','); }
    // Clears the separator with '\0' after each test so the ',' set in SetUp does not carry into
    // other tests.
    void TearDown() override { lib::set_decimal_separator('\0'); }

    TestFolder folder;
    // Declared after folder because members initialise in declaration order; swapped, file() would
    // run on a folder not yet created.
    std::string ini = folder.file("хроматограф.ini");
};

TEST_F(GazOptionsTest, DefaultList) {
    GazOptions list;
    struct Row {
        const char* name;
        const char* short_name;
        float start, end;
        lib::color_t colour;
    };
    // Expected defaults in the order gas(i) returns them; colours are compared as the stored
    // integers.
    const Row rows[] = {{"метан", "C1", 10, 14, 255},       {"этан", "C2", 14, 18, 16711680},
                        {"пропан", "C3", 20, 25, 32768},    {"бутан", "C4", 27, 33, 32896},
                        {"пентан", "C5", 35, 41, 16711935}, {"гексан", "C6", 42, 53, 0}};
    ASSERT_EQ(list.count(), 6);
    for (int i = 0; i < 6; ++i) {
        const Gaz& g = list.gas(i);
        EXPECT_EQ(g.name, rows[i].name);
        EXPECT_EQ(g.short_name, rows[i].short_name);
        EXPECT_EQ(g.start, rows[i].start);
        EXPECT_EQ(g.end, rows[i].end);
        // In a fresh list each working window equals its configured window.
        EXPECT_EQ(g.working_start, g.start);
        EXPECT_EQ(g.working_end, g.end);
        EXPECT_EQ(g.colour, rows[i].colour);
        EXPECT_EQ(g.channel, 0);
        EXPECT_EQ(g.reserved_low, 0);
        EXPECT_EQ(g.reserved_high, 100);
    }
    EXPECT_EQ(list.gas(0).display_name(), "метан (C1)");
    // known_gases is a static table of (short name, name) pairs, independent of the six list
    // entries.
    EXPECT_EQ(GazOptions::known_gases().size(), 13u);
    EXPECT_EQ(GazOptions::known_gases()[3],
              (std::pair<std::string, std::string>{"C4i", "изобутан"}));

    // An index past the end must throw runtime_error carrying the container's check message;
    // gas(-1) below covers the negative side.
    try {
        list.gas(6);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "heavy_vector<T>::check_item_index");
    }
    EXPECT_THROW(list.gas(-1), std::runtime_error);

    // A default-constructed Gaz is not a default list entry: its reserved_high is 0, not 100.
    Gaz blank;
    EXPECT_EQ(blank.reserved_high, 0);
    EXPECT_EQ(blank.colour, 0u);
}

TEST_F(GazOptionsTest, SavedSectionBytes) {
    GazOptions list;
    list.resize(2);
    // The constructor takes the channel (1) before the reserved bounds (0, 2.25), but the saved
    // line below writes reserved low, reserved high and then the channel last.
    list.gas(1) = Gaz("н бутан", "", 10.5f, 12, 65280, 1, 0, 2.25);
    ASSERT_TRUE(list.save(ini));
    // cp1251: [газ] size=2, item1="метан C1 10 14 255 0 100 0",
    // item2=""н бутан" "" 10,5 12 65280 0 2,25 1"
    const std::string expected =
        "[\xE3\xE0\xE7]\r\n"
        "size=2\r\n"
        "item1=\"\xEC\xE5\xF2\xE0\xED C1 10 14 255 0 100 0\"\r\n"
        "item2=\"\"\xED \xE1\xF3\xF2\xE0\xED\" \"\" 10,5 12 65280 0 2,25 1\"\r\n";
    // Compares exact bytes, which covers the encoding of the section and names, the CRLF line
    // ends, the ',' decimal mark, the quoted name containing a space and an empty short name
    // written as "".
    EXPECT_EQ(TestFolder::read_bytes(ini), expected);

    GazOptions back;
    back.load(ini);
    ASSERT_EQ(back.count(), 2);
    EXPECT_EQ(back.gas(1).name, "н бутан");
    EXPECT_EQ(back.gas(1).short_name, "");
    EXPECT_EQ(back.gas(1).start, 10.5f);
    // Loading sets the working window from the stored window, so working_start comes back as 10.5.
    EXPECT_EQ(back.gas(1).working_start, 10.5f);
    EXPECT_EQ(back.gas(1).reserved_high, 2.25);
    EXPECT_EQ(back.gas(1).channel, 1);
}

TEST_F(GazOptionsTest, ItemLines) {
    Gaz g;
    // Both ',' and '.' are accepted as the decimal mark; the seventh value fills reserved_high,
    // and the absent eighth leaves channel at 0.
    g.from_text("\"н бутан\" C4 10,5 12.25 32896 1 99");  // six fields and a seventh
    EXPECT_EQ(g.name, "н бутан");
    EXPECT_EQ(g.start, 10.5f);
    EXPECT_EQ(g.end, 12.25f);
    EXPECT_EQ(g.colour, 32896u);
    EXPECT_EQ(g.reserved_high, 99);
    EXPECT_EQ(g.channel, 0);

    g.from_text("метан C1 10 14 255 0");  // six fields: reserved high and channel 0
    EXPECT_EQ(g.reserved_high, 0);
    EXPECT_EQ(g.channel, 0);

    g.from_text("x y abc 14 red 0 100 one");  // not numbers: 0
    EXPECT_EQ(g.start, 0);
    EXPECT_EQ(g.colour, 0u);
    EXPECT_EQ(g.channel, 0);

    g.from_text("");
    EXPECT_EQ(g.name, "");
    EXPECT_EQ(g.end, 0);

    // 0.1f and 1e6f check that to_text writes enough digits for from_text to rebuild the same
    // float.
    Gaz odd("a", "b", 0.1f, 1e6f, 1);
    std::string text;
    odd.to_text(text);
    Gaz back;
    back.from_text(text);
    EXPECT_EQ(back.start, 0.1f);  // the float comes back unchanged
    EXPECT_EQ(back.end, 1e6f);
}

TEST_F(GazOptionsTest, LoadingSections) {
    int changes = 0;
    GazOptions list;
    // Counts the changed signal's emissions, so each load can be checked for whether it announced
    // anything.
    list.changed.connect([&] { ++changes; });

    // no "газ" section: the defaults stay, nothing is announced
    TestFolder::write_bytes(ini, "[other]\r\nsize=1\r\n");
    // A working-window edit that survives load shows the defaults were kept, not rebuilt.
    list.gas(0).working_start = 3;
    list.load(ini);
    EXPECT_EQ(list.count(), 6);
    EXPECT_EQ(list.gas(0).working_start, 3);
    EXPECT_EQ(changes, 0);

    // an empty list: the defaults again, announced
    list.resize(2);
    // Shrinking to two first means a count of 6 afterwards can only come from the fallback to
    // defaults.
    TestFolder::write_bytes(ini, "[\xE3\xE0\xE7]\r\nsize=0\r\n");
    list.load(ini);
    EXPECT_EQ(list.count(), 6);
    EXPECT_EQ(list.gas(5).name, "гексан");
    EXPECT_EQ(changes, 1);

    // two gases, the second item missing: a blank gas; working windows follow the file
    TestFolder::write_bytes(ini, "[\xC3\xC0\xC7]\r\nsize=2\r\nitem1=\"a A 1,5 9 0 0 100 1\"\r\n");
    // A stale working_end shows that load replaces working windows with the file's window
    // (1.5..9).
    list.gas(0).working_end = 77;
    list.load(ini);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.gas(0).working_start, 1.5f);
    EXPECT_EQ(list.gas(0).working_end, 9);
    EXPECT_EQ(list.gas(0).channel, 1);
    EXPECT_EQ(list.gas(1).name, "");
    EXPECT_EQ(changes, 2);

    // set_defaults announces too, bringing the count to 3.
    list.set_defaults();
    EXPECT_EQ(list.count(), 6);
    EXPECT_EQ(changes, 3);
}

TEST_F(GazOptionsTest, ResizeAndWorkingWindows) {
    GazOptions list;
    list.resize(8);
    ASSERT_EQ(list.count(), 8);
    EXPECT_EQ(list.gas(7).name, "");
    list.resize(1);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.gas(0).name, "метан");
    // A negative size leaves an empty list.
    list.resize(-4);
    EXPECT_EQ(list.count(), 0);

    GazOptions other;
    other.gas(2).working_start = 1;
    other.gas(2).working_end = 2;
    // Copies each gas's start and end back into its working window; gas 2's default window is
    // 20..25.
    other.reset_working_windows();
    EXPECT_EQ(other.gas(2).working_start, 20);
    EXPECT_EQ(other.gas(2).working_end, 25);
}

}  // namespace
