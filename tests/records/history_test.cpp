/*
 * Checks History, which turns each analysis given to add_analysis into a reduced view with a time
 * message and gas marks, keeps the newest view first, and writes and reads its views as a tagged
 * byte file. The fixture's members are built in declaration order, so the clock exists before the
 * History that receives it. add_at_minute moves the time the clock reports before each addition.
 * Golden bytes pin the file layout. The load cases feed cut, mislabelled, oversized and missing
 * files and check that only whole views come back.
 */
#include "support/test_clock.h"
#include "records/history.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "lib/datetime.h"
#include "processing/gaz_options.h"
#include "records/records_test_util.h"
#include "settings/configuration.h"

namespace {

using rectest::hex;

// Point i gets values {i, 2i}, second {-i, i/2} and seconds i/8 by integer division, so block
// means are easy to work out: points 0..3 average to values {1.5, 3.0}.
std::vector<CurvePoint> ramp(int n) {
    std::vector<CurvePoint> points(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        CurvePoint& p = points[static_cast<std::size_t>(i)];
        p.values = {static_cast<double>(i), 2.0 * i};
        p.second = {-1.0 * i, 0.5 * i};
        p.seconds = i / 8;
    }
    return points;
}

class HistoryTest : public testing::Test {
protected:
    void SetUp() override {
        // gases starts empty and gets one gas, so every view's marks come from this entry; its 8
        // and 16 are the working window in seconds that the mark checks scale by the points per
        // second.
        gases.resize(0);
        gases.gases.emplace_back(Gaz("метан", "C1", 8, 16, 255));
        // Counts history_changed emissions; the 25-addition test expects exactly one per
        // add_analysis.
        history.history_changed.connect([this] { ++changes; });
    }
    // The message of the view added at minute m.
    static std::string message_at(int m) {
        return History::message_text(lib::encode_date_time(2024, 3, 5, 9, m, 0));
    }
    void add_at_minute(int m, int points = 20) {
        // The clock was built from when, and messages follow this assignment, so the view added
        // here carries minute m.
        when = lib::encode_date_time(2024, 3, 5, 9, m, 0);
        history.add_analysis(ramp(points));
    }

    rectest::TempFolder dir;
    Configuration config;
    GazOptions gases;
    // Declared before clock and history because members are built in declaration order and History
    // is given the clock at construction.
    double when = lib::encode_date_time(2024, 3, 5, 9, 7, 0);
    VariableClock clock{when};
    History history{nullptr, gases, config, clock};
    int changes = 0;
};

TEST_F(HistoryTest, FileWithOneView) {
    // At 2 samples per second a block is one point, so of the two points given only the first is
    // stored, since the last point is never kept.
    config.samples_per_second = 2;  // blocks of one point
    CurvePoint p;
    // Set to 1 so the golden bytes prove the status is not carried into the stored point.
    p.status = 1;
    p.values = {1.0, 2.0};
    p.second = {0.5, -1.0};
    p.seconds = 7;
    history.add_analysis({p, CurvePoint{}});

    const std::string golden =
        std::string("TavroHistory") + hex("04 | 01 00 00 00") +
        // "Дата: 5.3.2024.   Время: 9:07." in cp1251
        hex("C4 E0 F2 E0") + ": 5.3.2024.   " + hex("C2 F0 E5 EC FF") + ": 9:07." + hex("00") +
        hex("FF FF FF 00 | 00 00 00 00 | 01 00 00 00") +
        // the point: status 0 (a mean has none), two main values, two second values, seconds
        hex("00 | 02 00 00 00 | 00 00 00 00 00 00 F0 3F | 00 00 00 00 00 00 00 40 |"
            "02 00 00 00 | 00 00 00 00 00 00 E0 3F | 00 00 00 00 00 00 F0 BF | 07 00 00 00") +
        // one mark: red, working window 8..16 s at 2 points per second, no result, "C1", ""
        hex("01 00 00 00 | FF 00 00 00 | 10 00 00 00 | 20 00 00 00 | 00 00 00 00 00 00 00 00 |"
            "00 | 43 31 00 | 00");
    const std::string path = dir.file("tavro2.history");
    ASSERT_TRUE(history.save(path));
    EXPECT_EQ(rectest::read_bytes(path), golden);

    // A second History built without a clock reads the file back; its to_bytes must reproduce the
    // golden bytes, so loading keeps everything saving wrote.
    History loaded(nullptr, gases, config);
    loaded.load(path);
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(loaded.selected(), 0);
    const MyGraphics& v = loaded.view(0);
    EXPECT_TRUE(v.thumbnail());
    EXPECT_EQ(v.capacity(), 1);
    EXPECT_EQ(v.message(), "Дата: 5.3.2024.   Время: 9:07.");
    ASSERT_EQ(v.point_count(), 1);
    EXPECT_EQ(v.point_at(0).values, p.values);
    EXPECT_EQ(v.point_at(0).second, p.second);
    EXPECT_EQ(v.point_at(0).seconds, 7);
    ASSERT_EQ(v.marks().size(), 1u);
    // 32 is the 16 s end of the gas window times 2 points per second, the 20 00 00 00 of the
    // golden mark.
    EXPECT_EQ(v.marks()[0].working_end, 32);
    EXPECT_EQ(loaded.to_bytes(), golden);
}

TEST_F(HistoryTest, ReductionToTwoPointsPerSecond) {
    struct Case {
        float rate;
        int points;
        int stored;
    };
    // At rate 8 a block is 8 / 2 = 4 points, and block k is stored only when a point follows it:
    // with 481 points block 119 ends at point 479 and point 480 follows, with 480 nothing follows
    // it. Rates 1.5 and 0 both behave as one-point blocks here.
    const Case cases[] = {
        {8, 481, 120},  // blocks 0..119; block 120 would run past the end
        {8, 480, 119},  // the last complete block is dropped too
        {8, 4, 0},     {8, 5, 1}, {8, 0, 0}, {1.5f, 10, 9},  // d = 1: every point but the last
        {0, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.points);
        config.samples_per_second = c.rate;
        // Each pass adds a new view at index 0, so view(0) is always the one just added, and its
        // capacity matches the reduced count.
        history.add_analysis(ramp(c.points));
        const MyGraphics& v = history.view(0);
        EXPECT_EQ(v.point_count(), c.stored);
        EXPECT_EQ(v.capacity(), c.stored);
    }
    // Means over blocks of four, the seconds of each block's last point.
    config.samples_per_second = 8;
    history.add_analysis(ramp(481));
    const MyGraphics& v = history.view(0);
    // Block 0 averages points 0..3: values (0+1+2+3)/4 = 1.5 and 3.0, second -1.5 and 0.75.
    EXPECT_EQ(v.point_at(0).values, (std::array<double, 2>{1.5, 3.0}));
    EXPECT_EQ(v.point_at(0).second, (std::array<double, 2>{-1.5, 0.75}));
    // Block 1 covers points 4..7 and takes its seconds from point 7: 7 / 8 = 0.
    EXPECT_EQ(v.point_at(1).seconds, 0);  // point 7
    // Block 119 is points 476..479, mean 477.5; its seconds are 479 / 8 = 59.
    EXPECT_EQ(v.point_at(119).values[0], 477.5);
    EXPECT_EQ(v.point_at(119).seconds, 479 / 8);
    // Marks follow the reduced rate: 8 s and 16 s at 2 points per second.
    ASSERT_EQ(v.marks().size(), 1u);
    // At the raw 8 points per second these would have been 64 and 128.
    EXPECT_EQ(v.marks()[0].working_start, 16);
    EXPECT_EQ(v.marks()[0].end, 32);
    EXPECT_EQ(v.message(), "Дата: 5.3.2024.   Время: 9:07.");
}

TEST_F(HistoryTest, TheTwentyFifthAnalysisPushesTheOldestOut) {
    // Minutes 0..24 make 25 additions against the 24-view limit; minute 0, the oldest, is the one
    // dropped.
    for (int m = 0; m < 25; ++m) add_at_minute(m);
    EXPECT_EQ(changes, 25);
    ASSERT_EQ(history.count(), 24);
    // Newest first: index 0 is minute 24 and index 23 is minute 1.
    EXPECT_EQ(history.view(0).message(), message_at(24));
    EXPECT_EQ(history.view(23).message(), message_at(1));

    const std::string path = dir.file("tavro2.history");
    ASSERT_TRUE(history.save(path));
    // The reloaded order is the same, so the file keeps the newest-first order.
    History loaded(nullptr, gases, config);
    loaded.load(path);
    ASSERT_EQ(loaded.count(), 24);
    EXPECT_EQ(loaded.view(23).message(), message_at(1));
}

TEST_F(HistoryTest, SelectionRules) {
    // With no views the selection is -1 and selected_view returns nullptr.
    EXPECT_EQ(history.selected(), -1);
    EXPECT_EQ(history.selected_view(), nullptr);
    add_at_minute(0);
    // The first addition selects index 0; the six that follow leave the index at 0.
    EXPECT_EQ(history.selected(), 0);
    for (int m = 1; m < 7; ++m) add_at_minute(m);

    // 300 x 800 with unit 10: cell 0 is 10..96 across, 10..98 down; cell 1 starts at 106.
    const int w = 300, h = 800, u = 10;
    // Cell 0 spans 10..96 across and 10..98 down; cell 5, in the second row and third column,
    // spans 203..290 and 108..197, so three cells fit in a row at width 300.
    EXPECT_EQ(History::cell_rect(0, w, h, u), (PlotRect{10, 10, 96, 98}));
    EXPECT_EQ(History::cell_rect(5, w, h, u), (PlotRect{203, 108, 290, 197}));
    // x 100 lies between cell 0's right edge 96 and cell 1's left edge 106, so nothing is chosen
    // and the old selection stays.
    EXPECT_FALSE(history.select_at(100, 50, w, h, u));  // the margin between two pictures
    EXPECT_EQ(history.selected(), 0);
    // 290, 197 is cell 5's bottom-right corner, so the cell bounds are inclusive.
    EXPECT_TRUE(history.select_at(290, 197, w, h, u));  // edges belong to the picture
    EXPECT_EQ(history.selected(), 5);
    // Only views 0..6 exist, and this point falls in a cell past them.
    EXPECT_FALSE(history.select_at(150, 500, w, h, u));  // no view there yet
    EXPECT_EQ(history.selected(), 5);

    const std::string was_four = history.view(4).message();
    // The new view goes in at index 0 and pushes the others down; the selection keeps index 5,
    // which now holds the view that was at 4, so it does not follow the view it was on.
    add_at_minute(30);
    EXPECT_EQ(history.selected(), 5);
    EXPECT_EQ(history.selected_view()->message(), was_four);
}

TEST_F(HistoryTest, DamagedFilesLoadWhatIsWhole) {
    for (int m = 0; m < 2; ++m) add_at_minute(m, 40);
    // to_bytes gives the bytes save writes, so the cases below edit a known good file in memory.
    const std::string good = history.to_bytes();
    const std::string path = dir.file("tavro2.history");

    struct Case {
        std::string name;
        std::string bytes;
        int views;
    };
    // The header is the 12-byte tag, the version byte at offset 12, then a four-byte little-endian
    // view count at offsets 13..16.
    std::string version3 = good;
    version3[12] = 3;
    std::string negative = good;
    negative.replace(13, 4, hex("FF FF FF FF"));
    std::string too_many = good;
    too_many.replace(13, 4, hex("E8 03 00 00"));  // 1000 announced, two present
    // A bad tag, version or negative count rejects the whole file, while an overstated count or a
    // cut last view keeps every view that reads whole.
    const Case cases[] = {
        {"empty", "", 0},
        {"short tag", "TavroHistor", 0},
        {"foreign", "XavroHistory" + good.substr(12), 0},
        {"tag only", "TavroHistory", 0},
        {"other version", version3, 0},
        {"negative count", negative, 0},
        {"count larger than the views", too_many, 2},
        {"last view cut", good.substr(0, good.size() - 1), 1},
        {"good", good, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rectest::write_bytes(path, c.bytes);
        history.load(path);
        EXPECT_EQ(history.count(), c.views);
        // Each load replaces the previous views and selects index 0 when any view was read, -1
        // when none was.
        EXPECT_EQ(history.selected(), c.views > 0 ? 0 : -1);
    }

    std::filesystem::remove(path);
    // A missing file leaves History empty.
    history.load(path);
    EXPECT_EQ(history.count(), 0);

    // Every cut of the file loads the views that are whole, and never more.
    for (std::size_t n = 0; n <= good.size(); ++n) {
        history.from_bytes(std::string_view(good).substr(0, n));
        ASSERT_LE(history.count(), 2) << n;
    }
}

TEST_F(HistoryTest, AnAbsurdlyLargeFileIsRefusedAndKept) {
    add_at_minute(1);
    const std::string path = dir.file("tavro2.history");
    ASSERT_TRUE(history.save(path));
    const std::string good = rectest::read_bytes(path);
    // A good start followed by hundreds of megabytes (a sparse file: nothing is written).
    std::filesystem::resize_file(path, 400u << 20);
    // Added before the load so the test shows the refused load leaves no views at all, not even
    // this one.
    add_at_minute(2);
    const std::string problem = history.load(path);
    // The problem text must contain this phrase and the kept file's path; an empty string means a
    // load had nothing to report.
    EXPECT_NE(problem.find("не прочитан"), std::string::npos) << problem;
    EXPECT_EQ(history.count(), 0);
    // The refused file stays beside under a new name; the next save replaces the original.
    std::string kept;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind("tavro2.history.damaged-", 0) == 0)
            kept = e.path().string();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(std::filesystem::file_size(kept), 400u << 20);
    EXPECT_NE(problem.find(kept), std::string::npos);
    add_at_minute(3);
    // The save writes a new file at the original path, which then loads with no problem while the
    // kept copy still starts with the good bytes.
    ASSERT_TRUE(history.save(path));
    EXPECT_EQ(history.load(path), "");
    EXPECT_EQ(history.count(), 1);
    EXPECT_EQ(rectest::read_bytes(kept).substr(0, good.size()), good);
}

TEST_F(HistoryTest, ASaveThatCannotWriteKeepsTheOldFile) {
    add_at_minute(1);
    const std::string path = dir.file("tavro2.history");
    ASSERT_TRUE(history.save(path));
    const std::string before = rectest::read_bytes(path);
    add_at_minute(2);
    // The target folder does not exist, so save returns false, and the file saved earlier at path
    // is left byte for byte as it was.
    EXPECT_FALSE(history.save(dir.file("missing/tavro2.history")));
    EXPECT_EQ(rectest::read_bytes(path), before);
}

}  // namespace
