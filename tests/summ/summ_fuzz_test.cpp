// Fuzz entries of the total-gas decoders, run over seeded random and mutated inputs as plain
// tests (a libFuzzer build can call the same entries). Each must return without reading outside
// its bytes; run under AddressSanitizer to make that visible.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "summ/measurement_block.h"
#include "summ/summ_history.h"

namespace {

void fuzz_history(const std::string& bytes) {
    SummHistory h;
    if (h.decode(bytes) != SummHistory::LoadResult::loaded) return;
    ASSERT_LE(h.point_count(), SummHistory::max_points);
    ASSERT_LE(h.encode().size(), bytes.size());  // nothing made up beyond what was there
}

void fuzz_blocks(const std::string& bytes) {
    summ::BlockScanner s;
    std::size_t blocks = 0;
    // In uneven pieces, as a line delivers them.
    for (std::size_t at = 0, step = 1; at < bytes.size(); at += step, step = step % 29 + 1) {
        const std::size_t n = std::min(step, bytes.size() - at);
        s.feed(std::span<const std::uint8_t>(
                   reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, n),
               [&](std::int32_t) { ++blocks; });
        ASSERT_GE(s.wanted(), 1u);
        ASSERT_LE(s.wanted(), summ::block_size);
    }
    ASSERT_LE(blocks * summ::block_size, bytes.size());
}

std::string mutate(std::string s, std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255);
    const int edits = std::uniform_int_distribution<int>(1, 8)(rng);
    for (int e = 0; e < edits && !s.empty(); ++e) {
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, s.size() - 1)(rng);
        switch (rng() % 3) {
            case 0:
                s[at] = static_cast<char>(byte(rng));
                break;
            case 1:
                s.erase(at, 1 + rng() % 16);
                break;
            default:
                s.insert(at, 1 + rng() % 8, static_cast<char>(byte(rng)));
        }
    }
    return s;
}

std::string random_bytes(std::mt19937& rng, std::size_t max) {
    std::string s(std::uniform_int_distribution<std::size_t>(0, max)(rng), '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

TEST(SummFuzz, HistoryDecoder) {
    SummHistory seed;
    for (int i = 1; i <= 20; ++i) seed.append(i, static_cast<float>(i), 0.5f);
    const std::string good = seed.encode();
    std::mt19937 rng(5);
    for (int i = 0; i < 3000; ++i) fuzz_history(mutate(good, rng));
    for (int i = 0; i < 1000; ++i) fuzz_history("TavroSummCurv3\x01" + random_bytes(rng, 300));
}

TEST(SummFuzz, BlockScanner) {
    std::string good;
    for (int i = 0; i < 10; ++i) {
        const auto b =
            summ::encode_block(static_cast<std::uint8_t>(i), summ::scale_reading(i * 777));
        good.append(b.begin(), b.end());
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) fuzz_blocks(mutate(good, rng));
    for (int i = 0; i < 1000; ++i) fuzz_blocks(random_bytes(rng, 500));
}

}  // namespace
