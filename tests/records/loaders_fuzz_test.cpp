// Fuzz entries of the records' loaders, run over seeded random and mutated inputs as plain
// tests (a libFuzzer build can call the same entries). Each must return without reading
// outside its bytes; run under AddressSanitizer to make that visible.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "chromatogram/my_graphics.h"
#include "records/chromatogram_section.h"
#include "processing/gaz_options.h"
#include "records/byte_io.h"
#include "records/history.h"
#include "records/records_test_util.h"
#include "records/reg_file.h"
#include "settings/configuration.h"

namespace {

// Builds a fresh History on each call over one config and gas list shared by all calls, then
// checks that the view count stays within max_views and that every view's capacity equals its
// point count, whatever the bytes.
void fuzz_history(std::string_view bytes) {
    static Configuration config;
    static GazOptions gases;
    History h(nullptr, gases, config);
    h.from_bytes(bytes);
    ASSERT_LE(h.count(), History::max_views);
    for (int i = 0; i < h.count(); ++i) ASSERT_EQ(h.view(i).capacity(), h.view(i).point_count());
}

void fuzz_section(std::string_view bytes) {
    records::ByteReader in(bytes);
    MyGraphics v;
    // Reads one chromatogram section at the current format version; the reader's position must
    // never pass the end of the bytes.
    read_chromatogram_section(in, v, chromatogram_format_version);
    ASSERT_LE(in.position(), bytes.size());
}

void fuzz_columns(std::string_view bytes) {
    // However many entries the bytes hold, decode_columns returns at most 32.
    ASSERT_LE(reg_file::decode_columns(bytes).size(), 32u);
}

std::string random_bytes(std::mt19937& rng, std::size_t max) {
    // The length is uniform on 0..max, so empty input is among the cases.
    std::uniform_int_distribution<std::size_t> len(0, max);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string s(len(rng), '\0');
    for (char& c : s) c = static_cast<char>(byte(rng));
    return s;
}

// A valid history of two views with marks, the seed the mutations start from.
std::string seed_history() {
    Configuration config;
    GazOptions gases;
    History h(nullptr, gases, config);
    for (int k = 0; k < 2; ++k) {
        std::vector<CurvePoint> points(40);
        for (std::size_t i = 0; i < points.size(); ++i)
            points[i].values[0] = static_cast<double>(i);
        h.add_analysis(points);
    }
    return h.to_bytes();
}

TEST(LoadersFuzz, RandomBytes) {
    // A fixed seed feeds the same inputs on every run, so a failure repeats.
    std::mt19937 rng(20261212);
    for (int i = 0; i < 3000; ++i) {
        const std::string s = random_bytes(rng, 300);
        fuzz_history(s);
        // With the tag and version 4 in front the header passes, and the random bytes reach the
        // view reader.
        fuzz_history("TavroHistory\x04" + s);
        fuzz_section(s);
        fuzz_columns(s);
    }
}

TEST(LoadersFuzz, MutatedValidFiles) {
    std::mt19937 rng(7);
    const std::string good = seed_history();
    std::uniform_int_distribution<std::size_t> pos(0, good.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 3000; ++i) {
        std::string s = good;
        // i % 4 cycles through 0..3, so each input gets one to four overwritten bytes.
        for (int k = 0; k < 1 + i % 4; ++k) s[pos(rng)] = static_cast<char>(byte(rng));
        // Even i cut the string to a prefix of at most size - 1 bytes; odd i add half the size, so
        // with 1000 good bytes and pos 900 the string grows to 1400 with NULs appended.
        s.resize(pos(rng) + (i % 2 ? good.size() : 0) / 2);
        fuzz_history(s);
    }
}

TEST(LoadersFuzz, TableFilesOfAnySize) {
    rectest::TempFolder dir;
    std::mt19937 rng(3);
    // Sizes around one and two 145-byte records: 144 holds none, 145 and 289 one, 290 two, 1000
    // six, with any tail ignored.
    for (std::size_t size : {0u, 1u, 144u, 145u, 146u, 289u, 290u, 1000u}) {
        // With max 0 the string is always empty; resize then fills every byte with 0xA5.
        std::string bytes = random_bytes(rng, 0);
        bytes.resize(size, '\xA5');
        rectest::write_bytes(dir.file("data.tim"), bytes);
        // A random column list of up to 400 bytes is written beside the table each time.
        rectest::write_bytes(dir.file("inpgti.nbl"), random_bytes(rng, 400));
        reg_file::File f;
        ASSERT_TRUE(f.open(dir.file("data.tim")));
        EXPECT_EQ(f.count(), static_cast<int>(size / 145));
        // Reading each counted record must stay within the file.
        for (int i = 0; i < f.count(); ++i) f.record(i);
        EXPECT_LE(f.columns.size(), 32u);
    }
}

}  // namespace
