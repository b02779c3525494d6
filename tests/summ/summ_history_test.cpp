// The total-gas history ring and "gsumm.dat": golden bytes written from the format table,
// the ring's limit, and the loader's answers to missing, foreign, other-version and cut files.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "summ/summ_history.h"

namespace {

namespace fs = std::filesystem;

// Two points of one channel, written by hand:
//   "TavroSummCurv3", version 01, channels 1, points 2,
//   time 1.0 (3FF0000000000000), value 0.5f (3F000000), depth 1234.5f (449A5000),
//   time 2.5 (4004000000000000), value 2.0f (40000000), depth 0.25f (3E800000).
const std::string golden = std::string("TavroSummCurv3") + std::string(
                                                               "\x01"
                                                               "\x01\x00\x00\x00"
                                                               "\x02\x00\x00\x00"
                                                               "\x00\x00\x00\x00\x00\x00\xF0\x3F"
                                                               "\x00\x00\x00\x3F"
                                                               "\x00\x50\x9A\x44"
                                                               "\x00\x00\x00\x00\x00\x00\x04\x40"
                                                               "\x00\x00\x00\x40"
                                                               "\x00\x00\x80\x3E",
                                                               1 + 4 + 4 + 2 * 16);

// Each test gets its own fresh directory from mkdtemp, with path_ naming SummHistory::file_name
// inside it, and TearDown removes the whole directory.
class HistoryFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tavro-gsumm-XXXXXX";
        // mkdtemp fills in the XXXXXX of pattern in place; the result is copied into a path before
        // pattern leaves scope.
        dir_ = ::mkdtemp(pattern);
        path_ = (dir_ / SummHistory::file_name).string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The temporary stream truncates the file, writes the bytes unchanged in binary mode, and
    // closes at the end of the statement.
    void write(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
    std::string read() const {
        std::ifstream f(path_, std::ios::binary);
        // The extra parentheses keep this from parsing as a function declaration.
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }

    fs::path dir_;
    std::string path_;
};

// These are the same two points as the golden bytes, so save and load can be checked against each
// other.
SummHistory two_points() {
    SummHistory h;
    h.append(1.0, 0.5f, 1234.5f);
    h.append(2.5, 2.0f, 0.25f);
    return h;
}

TEST_F(HistoryFile, SaveWritesTheFormatByteForByte) {
    ASSERT_TRUE(two_points().save(path_));
    EXPECT_EQ(read(), golden);
    // 14 signature bytes + 1 version + 4 channel count + 4 point count + 2 points x (8 time + 4
    // value + 4 depth) = 55.
    EXPECT_EQ(fs::file_size(path_), 14u + 1 + 8 + 2 * 16);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(HistoryFile, LoadReadsTheGoldenFile) {
    write(golden);
    SummHistory h;
    // The point appended here must be gone afterwards: load replaces the ring's contents rather
    // than adding to them.
    h.append(9, 9, 9);
    ASSERT_EQ(h.load(path_), SummHistory::LoadResult::loaded);
    ASSERT_EQ(h.point_count(), 2u);
    EXPECT_EQ(h.channels(), 1);
    EXPECT_EQ(h.time_at(0), 1.0);
    EXPECT_EQ(h.value_at(0, 0), 0.5f);
    EXPECT_EQ(h.depth_at(0, 0), 1234.5f);
    const CurveChartPoint p = h.point(1);
    EXPECT_EQ(p.time, 2.5);
    ASSERT_EQ(p.channels.size(), 1u);
    EXPECT_EQ(p.channels[0].value, 2.0f);
    EXPECT_EQ(p.channels[0].depth, 0.25f);
}

TEST_F(HistoryFile, SaveWithAnEmptyRingLeavesTheFileAlone) {
    write("whatever was there");
    // An empty ring still reports success on save, but the file keeps its old bytes.
    EXPECT_TRUE(SummHistory().save(path_));
    EXPECT_EQ(read(), "whatever was there");
}

TEST_F(HistoryFile, LoaderAnswers) {
    std::string other_version = golden;
    // Byte 14 is the version, right after the 14-character signature.
    other_version[14] = 2;
    // The second point cut in the middle: the first is kept.
    const std::string cut = golden.substr(0, golden.size() - 5);
    std::string two_channels = golden;
    two_channels[15] = 2;  // 2 channels x 2 points = 48 bytes of points: only one whole
    std::string negative = golden;
    // Bytes 19 to 22 are the point count; all 0xFF is refused as a bad header.
    negative[19] = '\xFF', negative[20] = '\xFF', negative[21] = '\xFF', negative[22] = '\xFF';

    struct Case {
        const char* what;
        std::string bytes;
        SummHistory::LoadResult result;
        bool file_stays;
        std::size_t points;  // after loading into a ring of 3 points
    };
    // Only the foreign and empty files are deleted. When the result is other_version or
    // bad_header, the ring keeps its three points. A "loaded" result replaces them, even with zero
    // points, as for the 23-byte header whose count of 2 is followed by no point bytes.
    const Case cases[] = {
        {"foreign", "NotOurSignature and more", SummHistory::LoadResult::foreign_deleted, false, 3},
        {"empty", "", SummHistory::LoadResult::foreign_deleted, false, 3},
        {"other version", other_version, SummHistory::LoadResult::other_version, true, 3},
        {"signature only", golden.substr(0, 14), SummHistory::LoadResult::other_version, true, 3},
        {"cut point", cut, SummHistory::LoadResult::loaded, true, 1},
        {"no points", golden.substr(0, 23), SummHistory::LoadResult::loaded, true, 0},
        {"negative count", negative, SummHistory::LoadResult::bad_header, true, 3},
        {"two channels, short", two_channels, SummHistory::LoadResult::loaded, true, 1},
    };
    for (const Case& c : cases) {
        write(c.bytes);
        SummHistory h;
        // Three points are filled in first, so the count shows whether load replaced the ring or
        // left it alone.
        for (int i = 1; i <= 3; ++i) h.append(i, 1, 1);
        EXPECT_EQ(h.load(path_), c.result) << c.what;
        EXPECT_EQ(fs::exists(path_), c.file_stays) << c.what;
        EXPECT_EQ(h.point_count(), c.points) << c.what;
    }
}

TEST_F(HistoryFile, MissingFileOrAFolderLeavesTheRing) {
    SummHistory h;
    h.append(1, 1, 1);
    EXPECT_EQ(h.load(path_), SummHistory::LoadResult::no_file);
    // A directory at the file's path is answered like a missing file and is not deleted.
    fs::create_directory(path_);
    EXPECT_EQ(h.load(path_), SummHistory::LoadResult::no_file);
    EXPECT_TRUE(fs::is_directory(path_));
    EXPECT_EQ(h.point_count(), 1u);
}

TEST(SummHistory, AppendSkipsAllZeroAndKeepsThreeDays) {
    SummHistory h;
    // A point whose time, value and depth are all zero is not stored.
    h.append(0, 0, 0);
    EXPECT_EQ(h.point_count(), 0u);
    h.append(0, 0, 5);  // a depth alone is a point
    EXPECT_EQ(h.point_count(), 1u);
    h.clear();
    // Times 1 to total are appended. Keeping max_points + 1 of them means the first 4 are dropped
    // and the oldest kept time is total - max_points = 5.
    const std::size_t total = SummHistory::max_points + 5;
    for (std::size_t i = 1; i <= total; ++i) h.append(static_cast<double>(i), 1, 0);
    // At most max_points plus the one just appended; the oldest went first.
    EXPECT_EQ(h.point_count(), SummHistory::max_points + 1);
    EXPECT_EQ(h.time_at(0), static_cast<double>(total - SummHistory::max_points));
    EXPECT_EQ(h.time_at(h.point_count() - 1), static_cast<double>(total));
}

TEST(SummHistory, MoreChannelsKeepChannelZero) {
    SummHistory h;
    h.append(1, 2, 3);
    // Growing to two channels zero-fills channel 1 of the existing point and leaves channel 0 as
    // it was.
    h.set_channels(2);
    h.append(4, 5, 6);
    ASSERT_EQ(h.point_count(), 2u);
    EXPECT_EQ(h.value_at(0, 0), 2);
    EXPECT_EQ(h.value_at(0, 1), 0);
    EXPECT_EQ(h.value_at(1, 0), 5);
    EXPECT_EQ(h.depth_at(1, 1), 0);
    SummHistory back;
    // The encode and decode round trip keeps the channel count and the second point's channel 0
    // depth.
    ASSERT_EQ(back.decode(h.encode()), SummHistory::LoadResult::loaded);
    EXPECT_EQ(back.channels(), 2);
    EXPECT_EQ(back.depth_at(1, 0), 6);
}

}  // namespace
