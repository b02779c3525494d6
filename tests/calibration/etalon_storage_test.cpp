/*
 * Tests a store of calibration lines, each holding a name, a repeat count and one (concentration,
 * area) point per gas. The store saves its lines and three "main" keys to an ini file, loads them
 * back, and turns a peak area into a concentration. The fixture fixes the decimal comma for each
 * test and gives the store its gas count through a lambda, so the store pads or trims every line's
 * points to that count when it loads. Tests fill `lines` directly, then save, load or query, and a
 * parameterised suite checks concentration against a table.
 */
#include "calibration/etalon_storage.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/numstr.h"
#include "processing/gaz_options.h"
#include "processing/test_folder.h"
#include "settings/ini_file.h"

namespace {

class EtalonStorageTest : public testing::Test {
protected:
    // The comma shapes both the saved text (0,25) and how numbers are read back, so TearDown
    // resets it to '\0' to keep it from leaking into other tests.
    void SetUp() override {
        lib::set_decimal_separator(',');
        // The lambda reads `gases` on each call, so a test that sets gases = 5 before load gets
        // five points per line.
        store.gas_count_source = [this] { return gases; };
    }
    void TearDown() override { lib::set_decimal_separator('\0'); }

    // Appends straight to the public `lines` and does not fit the points, so a line may hold a
    // different number of points than there are gases until the next load or fit.
    GazEtalLine& add_line(const std::string& name, int repeats, std::vector<GazEtalPoint> points) {
        GazEtalLine& l = store.lines.emplace_back();
        l.name = name;
        l.repeats = repeats;
        l.points = std::move(points);
        return l;
    }

    // `folder` must stay declared before `file`, because members are initialised in declaration
    // order and `file` is built from `folder`.
    TestFolder folder;
    std::string file = folder.file("calibr.ini");
    int gases = 2;
    EtalonStorage store;
};

TEST_F(EtalonStorageTest, Defaults) {
    EXPECT_EQ(store.line_count(), 0);
    EXPECT_EQ(store.inter_type, 1);
    EXPECT_EQ(store.date, 36526.0);  // 01.01.2000
    EXPECT_EQ(store.deg_koeff, 1.0);
    // With no lines there is nothing to interpolate, so any area gives 0.
    EXPECT_EQ(store.concentration(0, 1234), 0);
    // A path inside a folder that does not exist makes save return false rather than throw.
    EXPECT_FALSE(store.save(folder.file("missing/calibr.ini")));  // failure is reported
    try {
        // `line` checks its index, so index 0 on an empty store throws the vector's own message.
        store.line(0);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "heavy_vector<T>::check_item_index");
    }
}

// The file bytes, cp1251, written out by hand: the list first, then the "main" keys; the
// date 01.01.2000 is the double 36526 in memory order. Saving again erases the list's section
// and writes it anew at the end of the file, after "main".
TEST_F(EtalonStorageTest, SavedFileBytes) {
    // Each item is the quoted name, the repeat count, the point count, then the pairs: here "1 /
    // 10", 3 repeats, 2 points.
    add_line("1 / 10", 3, {{0.25, 1520.5}, {0.1, 640}});
    ASSERT_TRUE(store.save(file));
    EXPECT_EQ(TestFolder::read_bytes(file),
              "[calibration]\r\n"
              "size=1\r\n"
              "item1=\"\"1 / 10\" 3 2 0,25 1520,5 0,1 640\"\r\n"
              "\r\n"
              "[main]\r\n"
              "inter_type=01000000\r\n"
              "Date=00000000C0D5E140\r\n"
              "deg_koeff=1\r\n");

    // An empty name is still written as a quoted pair, which gives the run of quotes in item2
    // below.
    add_line("", 1, {{0.5, 3000}, {0, 0}});
    // inter_type is stored as the four bytes of the int in memory order, so 2 is written as
    // 02000000.
    store.inter_type = 2;
    store.deg_koeff = 1.05;
    ASSERT_TRUE(store.save(file));
    EXPECT_EQ(TestFolder::read_bytes(file),
              "[main]\r\n"
              "inter_type=02000000\r\n"
              "Date=00000000C0D5E140\r\n"
              "deg_koeff=1,05\r\n"
              "\r\n"
              "[calibration]\r\n"
              "size=2\r\n"
              "item1=\"\"1 / 10\" 3 2 0,25 1520,5 0,1 640\"\r\n"
              "item2=\"\"\" 1 2 0,5 3000 0 0\"\r\n");

    EtalonStorage back;
    back.load(file);
    ASSERT_EQ(back.line_count(), 2);
    EXPECT_EQ(back.line(0).name, "1 / 10");
    EXPECT_EQ(back.line(0).repeats, 3);
    EXPECT_EQ(back.line(0).points, (std::vector<GazEtalPoint>{{0.25, 1520.5}, {0.1, 640}}));
    EXPECT_EQ(back.line(1).name, "");
    EXPECT_EQ(back.inter_type, 2);
    EXPECT_EQ(back.date, 36526.0);
    EXPECT_EQ(back.deg_koeff, 1.05);
    // load remembers the path it read from.
    EXPECT_EQ(back.file_name, file);

    // one line again: no stale "item2"
    store.resize(1);
    ASSERT_TRUE(store.save(file));
    lib::IniFile ini(file);
    EXPECT_EQ(ini.read_integer("calibration", "size", -1), 1);
    EXPECT_FALSE(ini.value_exists("calibration", "item2"));
}

// Found by the fuzz target: a file announcing 20000 lines with the polynomial fit held the
// calculation for seconds per gas.
TEST_F(EtalonStorageTest, AnAbsurdLineCountIsNotBelieved) {
    TestFolder::write_bytes(file, "[calibration]\r\nsize=20000\r\n[main]\r\ninter_type=00000002\r\n");
    store.load(file);
    EXPECT_EQ(store.line_count(), EtalonStorage::max_lines);
}

TEST_F(EtalonStorageTest, LoadingForeignAndDamagedFiles) {
    // Five gases: after load every line is padded or trimmed to five points.
    gases = 5;
    TestFolder::write_bytes(file,
                            "[calibration]\r\nsize=5\r\n"
                            "item1=\"a 3 3 0,5 100 1.5 200 2 300\"\r\n"  // 3 points for 5 gases
                            "item2=\"b 2 7 1 1 2 2 3 3 4 4 5 5 6 6 7 7\"\r\n"  // 7: trimmed
                            "item3=\"c 1 999999999 1 2\"\r\n"                  // count not believed
                            "item4=\"\"\r\n"                                   // empty line
                            "[main]\r\ninter_type=020000\r\nDate=zz\r\ndeg_koeff=1,05\r\n");
    store.load(file);
    ASSERT_EQ(store.line_count(), 5);  // item5 missing: an empty line
    for (const GazEtalLine& l : store.lines) EXPECT_EQ(l.points.size(), 5u);
    // Item1 mixes "0,5" and "1.5", and both read, so either separator is accepted in items.
    EXPECT_EQ(store.line(0).points[1], (GazEtalPoint{1.5, 200}));
    EXPECT_EQ(store.line(0).points[3], (GazEtalPoint{}));
    EXPECT_EQ(store.line(1).points[4], (GazEtalPoint{5, 5}));
    // Item3 claims 999999999 points but holds one pair, so one point is read and the other four
    // stay default.
    EXPECT_EQ(store.line(2).points[0], (GazEtalPoint{1, 2}));
    EXPECT_EQ(store.line(2).points[1], (GazEtalPoint{}));
    EXPECT_EQ(store.line(3).name, "");
    // Item4 is empty and item5 is absent, and both become lines with an empty name and zero
    // repeats.
    EXPECT_EQ(store.line(3).repeats, 0);
    // "020000" is three bytes, not four, so inter_type keeps its default of 1; "zz" likewise
    // leaves the date alone.
    EXPECT_EQ(store.inter_type, 1);  // wrong length: unchanged
    EXPECT_EQ(store.date, 36526.0);
    EXPECT_EQ(store.deg_koeff, 1.05);

    // no "size": the lines stay
    TestFolder::write_bytes(file, "[main]\r\ninter_type=02000000\r\n");
    // Without a "size" key the line list is left as it was, and only the "main" keys present are
    // applied.
    store.load(file);
    EXPECT_EQ(store.line_count(), 5);
    EXPECT_EQ(store.inter_type, 2);

    // a missing file changes nothing
    store.load(folder.file("none.cal"));
    EXPECT_EQ(store.line_count(), 5);
}

TEST_F(EtalonStorageTest, PointsFollowTheGasList) {
    GazOptions list;
    // The count comes from the gas list, and each change of the list refits the points through the
    // signal.
    store.gas_count_source = [&] { return list.count(); };
    list.changed.connect([&] { store.fit_points(); });
    add_line("", 3, {{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}, {6, 60}, {7, 70}});
    list.resize(2);
    list.set_defaults();
    // After set_defaults the list holds six gases, so the seven points are trimmed to the first
    // six.
    ASSERT_EQ(store.line(0).points.size(), 6u);
    EXPECT_EQ(store.line(0).points[5], (GazEtalPoint{6, 60}));
    // Drops the slot, which refers to this test's local variables.
    list.changed.disconnect_all_slots();
}

TEST_F(EtalonStorageTest, ReplaceAndCopyLinesAreDeep) {
    add_line("x", 3, {{1, 1}, {2, 2}});
    lib::heavy_vector<GazEtalLine> work;
    // copy_lines gives an independent copy: editing `work` or growing it leaves the store
    // untouched.
    store.copy_lines(work);
    work[0].points[0].area = 99;
    work.emplace_back();
    EXPECT_EQ(store.line(0).points[0].area, 1);
    EXPECT_EQ(store.line_count(), 1);
    // replace_lines also copies, so a later edit to `work` does not reach the store.
    store.replace_lines(work);
    ASSERT_EQ(store.line_count(), 2);
    work[0].points[0].area = 5;
    EXPECT_EQ(store.line(0).points[0].area, 99);
}

// Foreign bytes in item lines and whole files: no crash, and the points always follow the
// gas count afterwards.
TEST_F(EtalonStorageTest, GarbageNeverBreaksTheStore) {
    // A fixed seed makes every round reproducible when a check fails.
    std::mt19937 gen(5);
    const std::string alphabet = "0123456789 ,.-\"e+xq\t";
    auto garbage = [&](std::size_t len) {
        std::string t;
        for (std::size_t i = 0; i < len; ++i) t += alphabet[gen() % alphabet.size()];
        return t;
    };
    gases = 4;
    for (int round = 0; round < 300; ++round) {
        // "size" ranges over 0..5 while five items are always written, so some items are beyond
        // the announced count.
        std::string body = "[calibration]\r\nsize=" + std::to_string(gen() % 6) + "\r\n";
        for (int i = 1; i <= 5; ++i)
            body += "item" + std::to_string(i) + "=" + garbage(gen() % 60) + "\r\n";
        body +=
            "[main]\r\ninter_type=" + garbage(gen() % 10) + "\r\ndeg_koeff=" + garbage(6) + "\r\n";
        TestFolder::write_bytes(file, body);
        store.load(file);
        for (const GazEtalLine& l : store.lines) ASSERT_EQ(l.points.size(), 4u);
        // Gas indices from -1 to 5 fall on both sides of the four gases; only the absence of a
        // crash is checked.
        for (int g = -1; g < 6; ++g) store.concentration(g, 123.0);
    }
}

struct ConcentrationCase {
    const char* what;
    // Each inner vector is indexed by gas.
    std::vector<std::vector<GazEtalPoint>> lines;  // per line, points of gases 0 and 1
    int inter_type;
    double deg_koeff;
    int gas;
    double area;
    double expected;
};

class Concentration : public testing::TestWithParam<ConcentrationCase> {};

TEST_P(Concentration, MatchesTable) {
    const ConcentrationCase& c = GetParam();
    EtalonStorage store;
    // Lines get only points; name and repeats stay default.
    for (const auto& pts : c.lines) store.lines.emplace_back().points = pts;
    store.inter_type = c.inter_type;
    store.deg_koeff = c.deg_koeff;
    EXPECT_NEAR(store.concentration(c.gas, c.area), c.expected, 1e-12) << c.what;
}

// Gas 0 has one calibration point on each line, and gas 1 is all zero, which is the "gas absent"
// case.
const std::vector<GazEtalPoint> one{{0.5, 1000}, {0, 0}};
const std::vector<GazEtalPoint> two{{1.0, 3000}, {0, 0}};

// Worked cases: one line, area 500 gives 0.5 * 500 / 1000 = 0.25, and deg_koeff 2 doubles that to
// 0.5. Between the two lines, 2000 gives 0.5 + (2000 - 1000) / (3000 - 1000) * 0.5 = 0.75. Beyond
// them, 4000 follows the last segment to 1.25. The polynomial through (1000, 0.5) and (3000, 1.0)
// is not forced through zero, so area 0 gives 0.25.
INSTANTIATE_TEST_SUITE_P(
    Table, Concentration,
    testing::Values(ConcentrationCase{"one line, inside", {one}, 1, 1, 0, 500, 0.25},
                    ConcentrationCase{"one line, beyond", {one}, 1, 1, 0, 2000, 1.0},
                    ConcentrationCase{"one line, zero area", {one}, 1, 1, 0, 0, 0},
                    ConcentrationCase{"degassing", {one}, 1, 2, 0, 500, 0.5},
                    ConcentrationCase{"gas absent in the mixture", {one}, 1, 1, 1, 700, 0},
                    ConcentrationCase{"one line, polynomial type", {one}, 2, 1, 0, 500, 0.25},
                    ConcentrationCase{"two lines, between", {one, two}, 1, 1, 0, 2000, 0.75},
                    ConcentrationCase{"two lines, beyond", {one, two}, 1, 1, 0, 4000, 1.25},
                    ConcentrationCase{"two lines, first segment", {one, two}, 1, 1, 0, 500, 0.25},
                    ConcentrationCase{"polynomial, between", {one, two}, 2, 1, 0, 2000, 0.75},
                    ConcentrationCase{"polynomial, no origin", {one, two}, 2, 1, 0, 0, 0.25},
                    ConcentrationCase{
                        "lines shorter than the gas index", {one, two}, 1, 1, 5, 800, 0},
                    ConcentrationCase{"negative gas index", {one}, 1, 1, -1, 800, 0},
                    ConcentrationCase{"no lines", {}, 1, 1, 0, 5000, 0}));

}  // namespace
