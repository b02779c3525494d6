/*
 * Decodes and encodes the total-gas analyzer's 24-byte measurement block. It covers the body
 * checksum, the mantissa and decimal exponent widened to a 32-bit raw reading, and the scaling to
 * percent. BlockScanner keeps the bytes fed to it and an offset past those given up. next()
 * searches from that offset for the header, decodes each whole block and steps past it. compact()
 * then drops everything before the offset, so only an unfinished block or a possible header tail
 * stays buffered.
 */
#include "summ/measurement_block.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace summ {

bool body_checksum_holds(std::span<const std::uint8_t, block_body_size> body) {
    unsigned sum = 0;
    for (std::uint8_t b : body) sum += b;
    // Only the low byte of the sum counts. encode_block's last byte makes the 21 bytes add up to a
    // multiple of 256.
    return (sum & 0xFF) == 0;
}

std::optional<std::int32_t> raw_reading(std::uint8_t exponent, std::int16_t mantissa) {
    if (mantissa == 0) return 0;
    std::int64_t value = mantissa;
    // The range is checked after each multiplication, so the 64-bit value can never overflow
    // first. Mantissa 32767 with e = 4 gives 327 670 000 and fits; with e = 5 it gives 3 276 700
    // 000 and is rejected.
    for (int i = 0; i < exponent; ++i) {
        value *= 10;
        if (value > std::numeric_limits<std::int32_t>::max() ||
            value < std::numeric_limits<std::int32_t>::min())
            return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> decode_body(std::span<const std::uint8_t, block_body_size> body) {
    if (!body_checksum_holds(body)) return std::nullopt;
    const auto mantissa =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(body[2] | (body[3] << 8)));
    return raw_reading(body[1], mantissa);
}

double reading_percent(std::int32_t raw, double coeff, double null_shift) {
    // ldexp by -13 divides by 8192. Raw 8192 with coeff 1 and null 0 gives 1.0 percent.
    const double value = std::ldexp(static_cast<double>(raw), -13) * coeff + null_shift;
    return value < 0 ? 0.0 : value;
}

std::optional<std::int32_t> BlockScanner::next() {
    for (;;) {
        const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(start_);
        const auto at = std::search(begin, buffer_.end(), block_header.begin(), block_header.end());
        if (at == buffer_.end()) {
            // Keep a tail that may be the start of a header ("M" or "MM").
            std::size_t keep = 0;
            // With no header left, at most the last two bytes are kept, longest first, when they
            // could begin "MMV" split across reads. The min keeps bytes already given up out of
            // this test.
            for (std::size_t k = std::min<std::size_t>(2, buffer_.size() - start_); k > 0; --k) {
                if (std::equal(buffer_.end() - static_cast<std::ptrdiff_t>(k), buffer_.end(),
                               block_header.begin())) {
                    keep = k;
                    break;
                }
            }
            start_ = buffer_.size() - keep;
            return std::nullopt;
        }
        start_ = static_cast<std::size_t>(at - buffer_.begin());
        // A header without a whole block after it stays at start_ until more bytes arrive.
        if (buffer_.size() - start_ < block_size) return std::nullopt;
        const std::span<const std::uint8_t, block_body_size> body(
            buffer_.data() + start_ + block_header_size, block_body_size);
        if (auto raw = decode_body(body)) {
            start_ += block_size;
            ++accepted_;
            return raw;
        }
        // Given up at its first byte: a header inside it is looked at next.
        ++rejected_;
        // Only one byte is stepped over, since a header may start inside the rejected block.
        start_ += 1;
    }
}

void BlockScanner::compact() {
    if (start_ == 0) return;
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
}

std::size_t BlockScanner::wanted() const {
    const std::size_t held = buffer_.size() - start_;
    // With no block begun, a whole block is asked for. With "MMV" held, the 21 body bytes are
    // asked for.
    if (held >= block_size) return 1;
    return block_size - held;
}

ScaledReading scale_reading(std::int64_t raw) {
    ScaledReading r;
    double m = static_cast<double>(raw);
    // Divides by ten until the rounded value fits 16 bits, stopping at e = 9, beyond which it is
    // clamped. Raw 100 000 gives m = 10 000, e = 1.
    while (std::fabs(std::round(m)) > 32767.0 && r.exponent < 9) {
        m /= 10.0;
        ++r.exponent;
    }
    r.mantissa = static_cast<std::int16_t>(std::clamp(std::round(m), -32768.0, 32767.0));
    return r;
}

std::array<std::uint8_t, block_size> encode_block(std::uint8_t counter, ScaledReading reading) {
    std::array<std::uint8_t, block_size> b{};
    std::copy(block_header.begin(), block_header.end(), b.begin());
    std::uint8_t* body = b.data() + block_header_size;
    body[0] = counter;
    body[1] = reading.exponent;
    const auto m = static_cast<std::uint16_t>(reading.mantissa);
    body[2] = static_cast<std::uint8_t>(m & 0xFF);
    body[3] = static_cast<std::uint8_t>(m >> 8);
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < block_body_size; ++i) sum += body[i];
    // The last byte is the two's complement of the low byte of the other 20. A sum of 0x1234 gives
    // 0xCC, so all 21 sum to 0 modulo 256.
    body[block_body_size - 1] = static_cast<std::uint8_t>((0x100 - (sum & 0xFF)) & 0xFF);
    return b;
}

}  // namespace summ
