// The analyzer's measurement block: checksum, m x 10^e, the reading in percent, and the scanner
// that finds blocks among stray bytes, cut blocks and bad checksums.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "summ/measurement_block.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Written by hand: counter 7, e = 2, m = 300 (2C 01), sixteen unused zeros, checksum
// 0x100 - (7 + 2 + 0x2C + 1) = 0xCA.
const Bytes block_30000 = {'M', 'M', 'V', 0x07, 0x02, 0x2C, 0x01, 0, 0, 0, 0, 0,
                           0,   0,   0,   0,    0,    0,    0,    0, 0, 0, 0, 0xCA};

// Encodes through scale_reading and then encode_block, and copies the fixed-size result into a
// vector so that blocks can be spliced with cat and edited byte by byte.
Bytes block(std::uint8_t counter, std::int64_t raw) {
    const auto b = summ::encode_block(counter, summ::scale_reading(raw));
    return Bytes(b.begin(), b.end());
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Feeds the stream to one scanner in pieces of chunk bytes and collects readings in arrival order.
// Because the same scanner outlives every piece, a block split across pieces must still decode.
// The rejected count is written only when a pointer is given.
std::vector<std::int32_t> scan(const Bytes& stream, std::size_t chunk, std::uint64_t* rejected) {
    summ::BlockScanner s;
    std::vector<std::int32_t> out;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        // The last piece may be short: a 24-byte stream with chunk 7 goes in as 7, 7, 7 and 3.
        const std::size_t n = std::min(chunk, stream.size() - at);
        s.feed(std::span<const std::uint8_t>(stream.data() + at, n),
               [&](std::int32_t raw) { out.push_back(raw); });
    }
    if (rejected) *rejected = s.rejected();
    return out;
}

TEST(MeasurementBlock, HandWrittenBlockDecodes) {
    // The body is the 21 bytes after the three header bytes 'M','M','V': counter, e, m, sixteen
    // zeros and the checksum.
    const std::span<const std::uint8_t, summ::block_body_size> body(block_30000.data() + 3, 21);
    EXPECT_TRUE(summ::body_checksum_holds(body));
    // Decoding gives 300 x 10^2 = 30000.
    EXPECT_EQ(summ::decode_body(body), 30000);
    // 30000 / 8192 = 3.662109375, and times the coefficient 0.1 this is 0.3662109375.
    EXPECT_NEAR(summ::reading_percent(30000, 0.1, 0.0), 0.3662109375, 1e-12);
    // The encoder the simulator uses gives the same bytes for the same e and m.
    const auto encoded = summ::encode_block(7, {2, 300});
    EXPECT_EQ(Bytes(encoded.begin(), encoded.end()), block_30000);
}

TEST(MeasurementBlock, SumOfOneModulo256IsIgnored) {
    Bytes b = block_30000;
    // The body now sums to 1 modulo 256 instead of 0, so both the check and the decode refuse it.
    b.back() = 0xCB;
    const std::span<const std::uint8_t, summ::block_body_size> body(b.data() + 3, 21);
    EXPECT_FALSE(summ::body_checksum_holds(body));
    EXPECT_EQ(summ::decode_body(body), std::nullopt);
}

// raw_reading gives m x 10^e only when it fits in int32. 2 x 10^9 fits, but 3 x 10^9 does not.
// Zero fits under any exponent, even 255. -32768 x 10^4 fits, but x 10^5 (-3.2768e9) does not.
TEST(MeasurementBlock, RawReadingOnlyWhenItFitsIn32Bits) {
    struct Case {
        std::uint8_t e;
        std::int16_t m;
        std::optional<std::int32_t> raw;
    };
    const Case cases[] = {
        {0, -5, -5},
        {2, 300, 30000},
        {9, 2, 2000000000},
        {9, 3, std::nullopt},  // 3e9
        {10, 1, std::nullopt},
        {255, 1, std::nullopt},
        {255, 0, 0},
        {4, -32768, -327680000},
        {5, -32768, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(summ::raw_reading(c.e, c.m), c.raw) << int(c.e) << " " << c.m;
}

// The percent is raw / 8192 x coeff + null_shift, clamped at zero. For example, 8192 with a shift
// of -2 gives 1 - 2 = -1, which becomes 0, and -8192 with no shift gives -1, which also becomes 0.
TEST(MeasurementBlock, ReadingInPercentNeverNegative) {
    struct Case {
        std::int32_t raw;
        double coeff, null_shift, percent;
    };
    const Case cases[] = {
        {30000, 0.1, 0, 30000.0 / 8192 * 0.1},
        {8192, 1, 0.25, 1.25},
        {8192, 1, -2, 0},
        {-8192, 1, 0, 0},
        {0, 0.1, -0.5, 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(summ::reading_percent(c.raw, c.coeff, c.null_shift), c.percent) << c.raw;
}

TEST(BlockScanner, FindsBlocksInADirtyStream) {
    Bytes bad_sum = block(3, 5000);
    // This flips a bit in one of the unused bytes, so only the checksum catches it.
    bad_sum[10] ^= 0x01;
    const Bytes whole = block(4, 6000);
    // The first 13 bytes of a block: the next block's header arrives while the scanner still
    // expects 11 more bytes.
    const Bytes cut(whole.begin(), whole.begin() + 13);
    Bytes overflow = block(5, 1);
    // The checksum holds, but 1 x 10^12 is beyond int32, so this block is counted as rejected
    // rather than read.
    overflow[4] = 12;                                                   // e = 12 with m = 1 ...
    overflow.back() = static_cast<std::uint8_t>(overflow.back() - 12);  // ... checksum kept

    struct Case {
        const char* what;
        Bytes stream;
        std::vector<std::int32_t> readings;
        std::uint64_t rejected;
    };
    // Per the "nothing but noise" case, stray bytes alone, even a hundred 'M's with no 'V', add no
    // rejections; only candidate blocks that fail do.
    const std::vector<Case> cases = {
        {"two clean blocks", cat({block(1, 100), block(2, 200)}), {100, 200}, 0},
        {"stray bytes first", cat({Bytes{'x', 'M', 0, 'M', 'M'}, block(1, 100)}), {100}, 0},
        {"stray M before header", cat({Bytes{'M'}, block(1, 100)}), {100}, 0},
        {"bad checksum skipped", cat({bad_sum, block(2, 200)}), {200}, 1},
        {"cut block: the next header inside it is found", cat({cut, block(2, 200)}), {200}, 1},
        {"reading beyond 32 bits", cat({overflow, block(2, 200)}), {200}, 1},
        {"nothing but noise", Bytes(100, 'M'), {}, 0},
    };
    for (const Case& c : cases) {
        // Whole stream, seven bytes, or one byte at a time: readings and rejections must not
        // depend on where the pieces break.
        for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, c.stream.size()}) {
            std::uint64_t rejected = 0;
            EXPECT_EQ(scan(c.stream, chunk, &rejected), c.readings) << c.what << " by " << chunk;
            EXPECT_EQ(rejected, c.rejected) << c.what << " by " << chunk;
        }
    }
}

TEST(BlockScanner, WantsOnlyWhatCompletesTheBlockInHand) {
    summ::BlockScanner s;
    auto feed = [&](const Bytes& b) { s.feed(b, [](std::int32_t) {}); };
    // Nothing matched yet means a full 24-byte block is wanted.
    EXPECT_EQ(s.wanted(), 24u);
    feed({'z', 'z'});
    EXPECT_EQ(s.wanted(), 24u);
    feed({'M', 'M'});
    EXPECT_EQ(s.wanted(), 22u);
    feed({'V', 1, 2, 3, 4, 5});
    // Three header bytes plus five body bytes make 8 in hand, leaving 24 - 8 = 16.
    EXPECT_EQ(s.wanted(), 16u);
    s.reset();
    EXPECT_EQ(s.wanted(), 24u);
}

TEST(BlockScanner, ScaledReadingsRoundTrip) {
    // 32768 and 123456 are outside the int16 mantissa range, so their exponent is nonzero and low
    // digits may be lost.
    for (std::int64_t raw : {0LL, 1LL, -1LL, 32767LL, 32768LL, -32768LL, 123456LL, 2000000000LL}) {
        const summ::ScaledReading r = summ::scale_reading(raw);
        const auto back = summ::raw_reading(r.exponent, r.mantissa);
        ASSERT_TRUE(back) << raw;
        // The tolerance is |raw| x 1e-4 + 0.5, so for 123456 it is about 12.85.
        EXPECT_NEAR(static_cast<double>(*back), static_cast<double>(raw),
                    std::abs(static_cast<double>(raw)) * 1e-4 + 0.5)
            << raw;
    }
}

}  // namespace
