/*
 * Tests that a list type built on IniSerialData saves itself as one INI section and reads it back.
 * Gas turns each item into one line of fields through StringContainer and parses it back. GasList
 * hands its vector of Gas to the base class and records the order of its resize_items and
 * after_load calls, so each test can check both the bytes of the file and what load did. Expected
 * files are Windows-1251 bytes built by test::cp1251, apart from the program's own converter.
 */
#include "settings/ini_serial_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/string_container.h"
#include "settings/ini_file.h"
#include "temp_folder.h"

namespace {

using test::cp1251;

// One item saves as its name and code joined into one field line, such as Метан and 1 giving the
// text that the first test expects quoted after item1=.
struct Gas : lib::IniSerialItem {
    Gas() = default;
    Gas(std::string n, int c) : name(std::move(n)), code(c) {}
    std::string name;
    int code = 0;
    void to_text(std::string& out) const override {
        lib::StringContainer c;
        c.add_field(name);
        c.add_field(code);
        out = c.join_fields();
    }
    void from_text(const std::string& text) override {
        lib::StringContainer c;
        c.parse_fields(text);
        name = c.next_text();
        // An absent code field reads as -1: the size=2 case below loads item2 from no line at all
        // and expects code -1.
        code = c.next_int(-1, -1);
    }
};

struct GasList : lib::IniSerialData {
    GasList() : IniSerialData("газ") {}
    std::vector<Gas> items;
    std::vector<std::string> calls;
    int item_count() const override { return static_cast<int>(items.size()); }
    lib::IniSerialItem* item_at(int i) override { return &items[static_cast<std::size_t>(i)]; }
    void resize_items(int n) override {
        // The call is recorded before resizing, so calls keeps the order that load used; the tests
        // expect the resize before after_load.
        calls.push_back("resize " + std::to_string(n));
        items.resize(static_cast<std::size_t>(n));
    }
    void after_load(lib::IniFile&) override { calls.push_back("after_load"); }
};

class SerialTest : public ::testing::Test {
protected:
    test::TempFolder dir;
    // Declared after dir, so it is built from a folder that already exists.
    std::string path = dir.file("s.ini");
};

TEST_F(SerialTest, SaveErasesTheSectionSoNoStaleItemsRemain) {
    // The old section holds a key that save does not write and a stale item9. After the save both
    // are gone, and the section now follows [другое].
    dir.write("s.ini",
              cp1251("[газ]\r\nmin_gaz_value=0,5\r\nitem9=old\r\n\r\n[другое]\r\nk=1\r\n"));
    GasList list;
    list.items = {Gas("Метан", 1), Gas("и-Бутан", 2), Gas("", 3)};
    ASSERT_TRUE(list.save(path));
    EXPECT_EQ(dir.read("s.ini"), cp1251("[другое]\r\nk=1\r\n\r\n[газ]\r\nsize=3\r\n"
                                        "item1=\"Метан 1\"\r\nitem2=\"и-Бутан 2\"\r\n"
                                        "item3=\"\"\" 3\"\r\n"));
    // Shrinking to one item must also drop item2 and item3 from the file, not keep them from the
    // previous save.
    list.items.resize(1);
    ASSERT_TRUE(list.save(path));
    EXPECT_EQ(dir.read("s.ini"),
              cp1251("[другое]\r\nk=1\r\n\r\n[газ]\r\nsize=1\r\nitem1=\"Метан 1\"\r\n"));
}

TEST_F(SerialTest, LoadsWhatItSaved) {
    GasList list;
    list.items = {Gas("Метан", 1), Gas("Этан", 2), Gas("", 3)};
    ASSERT_TRUE(list.save(path));
    GasList back;
    back.load(path);
    ASSERT_EQ(back.items.size(), 3u);
    EXPECT_EQ(back.items[1].name, "Этан");
    EXPECT_EQ(back.items[1].code, 2);
    // The empty name was quoted inside the quoted line: one pair is stripped by the file,
    // the inner pair by the field split.
    EXPECT_EQ(back.items[2].name, "");
    EXPECT_EQ(back.items[2].code, 3);
    // One resize to the saved size, then after_load, and nothing else.
    EXPECT_EQ(back.calls, (std::vector<std::string>{"resize 3", "after_load"}));
}

// A size that is absent, negative, far too large or not a number makes load do nothing. size=0
// still resizes and calls after_load. size=2 with one line leaves the second item with an empty
// name and code -1.
TEST_F(SerialTest, SizeDecidesWhatLoadDoes) {
    struct Case {
        const char* section;
        std::vector<std::string> calls;
        std::size_t items;
    };
    const Case cases[] = {
        {"item1=\"x 1\"\r\n", {}, 0},  // no size: no resize, no after_load
        {"size=-1\r\n", {}, 0},
        {"size=-7\r\n", {}, 0},  // damaged counts: no list
        {"size=999999999\r\n", {}, 0},
        {"size=abc\r\n", {}, 0},
        {"size=0\r\n", {"resize 0", "after_load"}, 0},
        {"size=2\r\nitem1=\"x 1\"\r\n", {"resize 2", "after_load"}, 2},  // item2 gets ""
    };
    for (const Case& c : cases) {
        dir.write("s.ini", cp1251("[газ]\r\n") + c.section);
        GasList list;
        list.load(path);
        EXPECT_EQ(list.calls, c.calls) << c.section;
        EXPECT_EQ(list.items.size(), c.items) << c.section;
        // Only the size=2 case has items to look into.
        if (c.items == 2) {
            EXPECT_EQ(list.items[0].name, "x");
            EXPECT_EQ(list.items[1].name, "");
            EXPECT_EQ(list.items[1].code, -1);
        }
    }
}

}  // namespace
