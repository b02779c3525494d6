#pragma once
// The separate total-gas analyzer's measurement block: "MMV" and 21 bytes whose byte sum is
// 0 modulo 256. Pure functions from bytes to values and back; the port sits in CommProtocols.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace summ {

constexpr std::size_t block_header_size = 3;  // "MMV"
constexpr std::size_t block_body_size = 21;   // counter .. checksum
constexpr std::size_t block_size = block_header_size + block_body_size;
constexpr std::array<std::uint8_t, block_header_size> block_header{'M', 'M', 'V'};

using BlockBody = std::array<std::uint8_t, block_body_size>;

// The byte sum of the 21 bytes after the header is 0 modulo 256.
bool body_checksum_holds(std::span<const std::uint8_t, block_body_size> body);

// m x 10^e of a block as the 32-bit integer the analyzer means. Nothing when it does not fit
// in 32 bits: such a block cannot be a real reading (e runs up to 255) and is dropped like a
// corrupt one.
std::optional<std::int32_t> raw_reading(std::uint8_t exponent, std::int16_t mantissa);

// The raw reading of a body whose checksum holds; nothing for a bad checksum or a reading
// that does not fit.
std::optional<std::int32_t> decode_body(std::span<const std::uint8_t, block_body_size> body);

// The reading in percent: raw x 2^-13 x coeff + null, and 0 when that is negative.
double reading_percent(std::int32_t raw, double coeff, double null_shift);

// Finds measurement blocks in a byte stream that may hold stray bytes, cut blocks and bad
// checksums. A block that fails is given up at its first byte only, so a header that a cut
// block swallowed is found at once.
class BlockScanner {
public:
    // Appends bytes; every good block completed by them is passed to on_block (raw reading).
    template <class F>
    void feed(std::span<const std::uint8_t> bytes, F&& on_block) {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        while (auto raw = next()) on_block(*raw);
        compact();
    }
    // How many bytes would complete the block in hand (a whole block when none has begun):
    // what a reader asks of the line so it never waits for bytes of the block after.
    std::size_t wanted() const;
    // Blocks given up (bad checksum, reading out of range), for tests and logs.
    std::uint64_t rejected() const { return rejected_; }
    std::uint64_t accepted() const { return accepted_; }
    // Forgets a block in hand (the line was reopened).
    void reset() {
        buffer_.clear();
        start_ = 0;
    }

private:
    std::optional<std::int32_t> next();
    void compact();

    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;  // first byte not yet given up
    std::uint64_t rejected_ = 0;
    std::uint64_t accepted_ = 0;
};

// --- The analyzer's side (simulator, tests, benchmarks) ---

// A raw reading as mantissa and exponent: the smallest e whose m fits in 16 bits (rounded).
struct ScaledReading {
    std::uint8_t exponent = 0;
    std::int16_t mantissa = 0;
};
ScaledReading scale_reading(std::int64_t raw);
// The whole 24-byte block: header, counter, e, m (little-endian), the unused fields zero,
// checksum last.
std::array<std::uint8_t, block_size> encode_block(std::uint8_t counter, ScaledReading reading);

}  // namespace summ
