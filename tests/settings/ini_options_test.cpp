/*
 * Checks lib::ini_options, which binds member variables to section and key pairs of an IniFile.
 * declare_options runs on every save and load, between the before_ and after_ hooks, so the
 * bindings are rebuilt on each pass. Each binding then writes or reads its own key. Numbers are
 * saved with the global decimal separator and load with either separator, and raw blocks are
 * written as hex pairs. A binding that throws is passed over, a blank file name skips the whole
 * pass, and the last test saves and restores a window's placement.
 */
#include "settings/ini_options.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/numstr.h"
#include "settings/form_placement.h"
#include "settings/ini_file.h"
#include "temp_folder.h"

namespace {

using test::cp1251;

// One variable of every kind, with defaults that no case writes by chance.
struct Bound : lib::ini_options {
    std::int32_t i = 7;
    bool b = true;
    float f = 1.5f;
    double d = 2.5;
    std::string s = "def";
    // While the block stays unchanged it reads back as 2864434397.
    std::uint32_t pod4 = 0xAABBCCDDu;
    unsigned char pod8[8] = {1, 2, 3, 4, 5, 6, 7, 0xFF};
    lib::color_t color = 255;
    // When set, the same i is bound a second time under another section.
    bool extra = false;  // binds one more key when set
    std::vector<std::string> calls;

    void declare_options(lib::ini_options_elements& e) override {
        calls.push_back("declare");
        e.add_int(i, "Типы", "int");
        e.add_bool(b, "Типы", "bool");
        e.add_float(f, "Типы", "float");
        e.add_double(d, "Типы", "double");
        e.add_string(s, "Типы", "string");
        e.add_pod(&pod4, sizeof pod4, "Типы", "pod4");
        // The array form takes its size from the array, 8 bytes.
        e.add_pod(pod8, "Типы", "pod8");
        e.add_color(color, "Типы", "color");
        if (extra) e.add_int(i, "Ещё", "копия");
    }
    void before_save(lib::IniFile&) override { calls.push_back("before_save"); }
    void after_save(lib::IniFile&) override { calls.push_back("after_save"); }
    void before_load(lib::IniFile&) override { calls.push_back("before_load"); }
    void after_load(lib::IniFile&) override { calls.push_back("after_load"); }

    // pod8 has no kind here and gives "?".
    std::string describe(const std::string& kind) const {
        if (kind == "int") return std::to_string(i);
        if (kind == "bool") return b ? "1" : "0";
        if (kind == "float") return lib::round_trip_text(f);
        if (kind == "double") return lib::round_trip_text(d);
        if (kind == "string") return s;
        if (kind == "pod4") return std::to_string(pod4);
        if (kind == "color") return std::to_string(color);
        return "?";
    }
};

class BindingTest : public ::testing::Test {
protected:
    void SetUp() override { lib::set_decimal_separator('.'); }
    void TearDown() override { lib::set_decimal_separator('\0'); }
    test::TempFolder dir;
    std::string path = dir.file("b.ini");
};

TEST_F(BindingTest, LoadTable) {
    struct Case {
        const char* kind;
        const char* text;  // nullptr: the key is missing
        const char* expected;
    };
    // A non-number keeps an int but gives 0 for a double. Each hex pair is one byte in memory
    // order, so "0G0000FF" makes the bad pair 0, reads the other pairs, and gives 0xFF000000
    // (4278190080) on a little-endian host.
    const Case cases[] = {
        {"int", nullptr, "7"},  // missing: the constructor's default stays
        {"int", "42", "42"},
        {"int", "abc", "7"},  // not a number keeps the value
        {"int", "", "7"},
        {"int", "\"-5\"", "-5"},  // quotes stripped before the number is read
        {"bool", "0", "0"},
        {"bool", "2", "1"},      // non-zero is true
        {"bool", "false", "1"},  // not a number keeps the value
        {"double", nullptr, "2.5"},
        {"double", "0,05", "0.05"},  // a comma from a Russian machine
        {"double", "0.05", "0.05"},
        {"double", "abc", "0"},  // letters only give 0
        {"double", "", "2.5"},   // empty keeps the value
        {"double", "12.5 мм", "12.5"},
        {"float", "0,25", "0.25"},
        {"float", "x", "0"},
        {"float", "1e300", "3.4028235e+38"},  // held at the float's largest value
        {"string", nullptr, "def"},
        {"string", "\"  blanks kept  \"", "  blanks kept  "},
        {"string", "plain", "plain"},
        {"string", "\"\"", ""},
        {"pod4", "01000000", "1"},
        {"pod4", "02000000", "2"},
        {"pod4", "ff000000", "255"},       // small hex letters read too
        {"pod4", "010000", "2864434397"},  // wrong length: block unchanged
        {"pod4", "0G000000", "0"},         // a pair that is not hex gives 0
        {"pod4", "0G0000FF", "4278190080"},
        {"pod4", "010000001", "1"},  // nine characters: the last is ignored
        {"pod4", "", "2864434397"},
        {"color", "16711680", "16711680"},
        {"color", "-1", "4294967295"},
    };
    for (const Case& c : cases) {
        // The section header is always present, and the key line is added only when the case has
        // text.
        std::string file = cp1251("[Типы]\r\n");
        if (c.text) file += std::string(c.kind) + "=" + cp1251(c.text) + "\r\n";
        dir.write("b.ini", file);
        // A fresh object each time makes the member initialisers the starting values.
        Bound o;
        o.load(path);
        EXPECT_EQ(o.describe(c.kind), c.expected) << c.kind << " = " << (c.text ? c.text : "-");
    }
}

TEST_F(BindingTest, SaveWritesEveryKindAndReadsItBackWithEitherSeparator) {
    lib::set_decimal_separator(',');
    Bound o;
    o.i = -12;
    o.b = false;
    o.f = 0.1f;
    o.d = 0.05;
    o.s = "  Скв. 12  ";
    o.pod4 = 1;
    o.color = 16711680;
    // save remembers the path in file_name.
    ASSERT_TRUE(o.save(path));
    EXPECT_EQ(o.file_name, path);
    // Keys appear in declaration order. The string keeps its blanks inside quotes, and raw blocks
    // are written in upper-case hex.
    EXPECT_EQ(dir.read("b.ini"), cp1251("[Типы]\r\n"
                                        "int=-12\r\n"
                                        "bool=0\r\n"
                                        "float=0,1\r\n"
                                        "double=0,05\r\n"
                                        "string=\"  Скв. 12  \"\r\n"
                                        "pod4=01000000\r\n"
                                        "pod8=01020304050607FF\r\n"
                                        "color=16711680\r\n"));
    for (char sep : {'.', ','}) {
        lib::set_decimal_separator(sep);
        Bound back;
        back.load(path);
        EXPECT_EQ(back.i, -12);
        EXPECT_FALSE(back.b);
        EXPECT_EQ(back.f, 0.1f);
        EXPECT_EQ(back.d, 0.05);
        EXPECT_EQ(back.s, "  Скв. 12  ");
        EXPECT_EQ(back.pod4, 1u);
        EXPECT_EQ(back.pod8[7], 0xFF);
        EXPECT_EQ(back.color, 16711680u);
    }
}

// extra is set between passes, so the load's declare binds "копия", and the next save writes it
// with i's value of 7.
TEST_F(BindingTest, PassesRunTheHooksInOrderAndRebuildTheBindings) {
    Bound o;
    ASSERT_TRUE(o.save(path));
    o.extra = true;
    o.load(path);
    EXPECT_EQ(o.calls, (std::vector<std::string>{"before_save", "declare", "after_save",
                                                 "before_load", "declare", "after_load"}));
    ASSERT_TRUE(o.save(path));
    lib::IniFile ini(path);
    EXPECT_EQ(ini.read_integer("Ещё", "копия", 0), 7);
}

// A blank or whitespace-only name runs no hook and no declare, leaves file_name empty and creates
// no file.
TEST_F(BindingTest, BlankFileNameDoesNothingAtAll) {
    Bound o;
    EXPECT_TRUE(o.save("  "));
    o.load("");
    EXPECT_TRUE(o.calls.empty());
    EXPECT_EQ(o.file_name, "");
    EXPECT_EQ(dir.entry_count(), 0u);
}

// A binding whose save and load throw must not stop the others.
struct Throwing : lib::opt_detailed::ioe_base {
    using ioe_base::ioe_base;
    void save_value(lib::IniFile&) override { throw std::runtime_error("save"); }
    void load_value(lib::IniFile&) override { throw std::runtime_error("load"); }
};

struct WithThrowing : lib::ini_options {
    int a = 1, b = 2;
    void declare_options(lib::ini_options_elements& e) override {
        e.add_int(a, "s", "a");
        e.add(std::make_unique<Throwing>("s", "bad"));
        e.add_int(b, "s", "b");
    }
};

TEST_F(BindingTest, AFailingBindingIsSkipped) {
    WithThrowing o;
    o.a = 10;
    o.b = 20;
    // The throwing binding between a and b does not make save report failure.
    EXPECT_TRUE(o.save(path));
    WithThrowing back;
    back.load(path);
    EXPECT_EQ(back.a, 10);
    EXPECT_EQ(back.b, 20);
}

TEST_F(BindingTest, SaveIntoAMissingFolderReportsFailure) {
    Bound o;
    EXPECT_FALSE(o.save(dir.file("gone/b.ini")));
}

TEST_F(BindingTest, FormPlacementOfAMaximisedWindow) {
    lib::IniFile ini(path);
    // Restored bounds 10,20 .. 810,620 while maximised.
    const auto p = lib::FormPlacement::from_rect(10, 20, 810, 620, lib::WindowState::maximized);
    // width 810 − 10 = 800 and height 620 − 20 = 600 are saved with the restored bounds; the
    // maximised state is written as 2.
    ASSERT_TRUE(lib::save_form_placement(p, "главное_окно", ini));
    EXPECT_EQ(dir.read("b.ini"), cp1251("[главное_окно]\r\ntop=20\r\nleft=10\r\nwidth=800\r\n"
                                        "height=600\r\nstate=2\r\n"));
    lib::FormPlacement r{1, 2, 3, 4, 0};
    lib::restore_form_placement(r, "главное_окно", ini);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.width, 800);
    EXPECT_EQ(r.height, 600);
    EXPECT_EQ(r.state, static_cast<int>(lib::WindowState::maximized));
    lib::FormPlacement untouched{1, 2, 3, 4, 0};
    lib::restore_form_placement(untouched, "нет", ini);  // missing keys keep the current values
    EXPECT_EQ(untouched.width, 3);
}

}  // namespace
