/*
 * Converts between device values and line bytes. make_program and program_bytes turn the
 * configuration's times into the command block, summator_command builds the total-gas switch, and
 * the decoders read streamed 4- or 12-byte frames into DecodedFrame, with matching encoders for
 * the device side. Command blocks and 12-byte frames end in a checksum byte that makes the block
 * sum to 0 modulo 256. 4-byte frames carry no checksum; their first byte holds the sync bit and
 * the 7-bit counter.
 */
#include "link/device_protocol.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "settings/configuration.h"

namespace devproto {

namespace {

constexpr std::uint8_t sync_bit = 0x80;
constexpr std::uint8_t group_mask = 0x7F;
constexpr std::uint8_t summ_flag = 0x04;

std::uint8_t low_byte(std::int32_t v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

}  // namespace

std::uint8_t checksum(std::span<const std::uint8_t> bytes) {
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    // This is the negated sum: bytes that sum to 0x37 give 0xC9, and 0x37 + 0xC9 = 0x100.
    return static_cast<std::uint8_t>((0u - sum) & 0xFFu);
}

bool checksum_holds(std::span<const std::uint8_t> block) {
    unsigned sum = 0;
    for (std::uint8_t b : block) sum += b;
    return (sum & 0xFFu) == 0;
}

DeviceProgram make_program(const Configuration& config, bool calibration) {
    DeviceProgram p{};
    for (int i = 0; i < Configuration::program_size; ++i)
        p[static_cast<std::size_t>(i)] = config.program_times[static_cast<std::size_t>(i)];
    // Only the first Configuration::program_size entries come from the configuration; value 9 is
    // the calibration indicator, 1 or 0.
    p[8] = calibration ? 1 : 0;
    return p;
}

FrameSettings frame_settings_of(const Configuration& config) {
    return {config.device_type, config.adc_bits, config.adc_range_ratio, config.summ_use};
}

Bytes program_bytes(int device_type, const DeviceProgram& program) {
    Bytes out;
    // Types other than 2 leave the calibration indicator out. Only the low byte of each value is
    // sent, so 300 goes out as 44.
    const int sent = uses_long_frame(device_type) ? 9 : 8;
    out.reserve(static_cast<std::size_t>(sent) + 1);
    for (int i = 0; i < sent; ++i) out.push_back(low_byte(program[static_cast<std::size_t>(i)]));
    out.push_back(checksum(out));
    return out;
}

Bytes summator_command() {
    Bytes out{'S', 'U', 'M', 'M', 0x01, 'T', 'O', 'R'};
    out.push_back(checksum(out));
    return out;
}

std::uint8_t reverse7(std::uint8_t group) {
    std::uint8_t r = 0;
    for (int bit = 0; bit < 7; ++bit)
        if (group & (1u << bit)) r = static_cast<std::uint8_t>(r | (1u << (6 - bit)));
    return r;
}

ResultCodes decode_short_frame(std::span<const std::uint8_t, short_frame_size> frame,
                               const FrameSettings& settings, DecodedFrame& out) {
    // Only four 0xFF bytes AND to 0xFF, so any other frame is decoded as data.
    if ((frame[0] & frame[1] & frame[2] & frame[3]) == 0xFF) return rc_end_marker;

    out = DecodedFrame{};
    std::uint8_t high = frame[2] & group_mask;
    std::uint8_t low = frame[3] & group_mask;
    if (settings.device_type == 0) {
        high = reverse7(high);
        low = reverse7(low);
    }
    // The two 7-bit groups form a 14-bit reading: a high group of 3 and a low group of 5 give 389.
    std::int32_t v = high * 128 + low;
    out.counter = frame[0] & group_mask;

    // A total-gas frame is recognised only on type 1, with flag 0x04 set and summ_use on;
    // otherwise the same bytes decode as a chromatogram reading. Its status keeps bits 0 and 2,
    // which gives 4 or 5.
    if (settings.device_type == 1 && (frame[1] & summ_flag) && settings.summ_use) {
        out.summ_frame = true;
        out.status = frame[1] & 0x05;
        out.values = {static_cast<double>(v), 0.0};
        return rc_ok;
    }

    const int r = frame[1] & 0x03;
    // Widths outside 1..30 cannot describe a 14-bit reading and would overflow the shift.
    const int bits = std::clamp(settings.adc_bits, 1, 30);
    const std::int32_t full = std::int32_t{1} << bits;
    // This sign-extends at the ADC width: with 14 bits, 16383 becomes -1 and 8192 becomes -8192,
    // while with 16 bits every 14-bit reading stays positive.
    v &= full - 1;
    if (v & (full >> 1)) v -= full;
    // Range r (0..3) scales the reading by ratio^r: with a ratio of 10 and r = 2, a reading of -5
    // gives -500.
    const double factor = std::pow(static_cast<double>(settings.adc_range_ratio), r);
    out.range_or_status = r;
    out.adc = {v, 0};
    out.values = {factor * v, 0.0};
    out.status = 0;
    return rc_ok;
}

ResultCodes decode_long_frame(std::span<const std::uint8_t, long_frame_size> frame,
                              DecodedFrame& out) {
    // The checksum is tested before the end marker, so an end frame with a wrong checksum gives
    // rc_bad_frame; byte 0 plays no part in the marker test.
    if (!checksum_holds(frame)) return rc_bad_frame;
    if (std::all_of(frame.begin() + 1, frame.begin() + 8, [](std::uint8_t b) { return b == 0xFF; }))
        return rc_end_marker;

    out = DecodedFrame{};
    // Each channel is three little-endian bytes in 0..16777215, so its int32 copy in adc is never
    // negative.
    const std::uint32_t c1 =
        frame[5] | (frame[6] << 8) | (static_cast<std::uint32_t>(frame[7]) << 16);
    const std::uint32_t c2 =
        frame[8] | (frame[9] << 8) | (static_cast<std::uint32_t>(frame[10]) << 16);
    // The temperature word is little-endian: bytes 0x10 and 0x27 give 10000, which is 0 degrees.
    out.temperature_word = static_cast<std::uint16_t>(frame[3] | (frame[4] << 8));
    out.temperature = temperature_of_word(out.temperature_word);
    out.adc = {static_cast<std::int32_t>(c1), static_cast<std::int32_t>(c2)};
    out.range_or_status = frame[2];
    out.values = {static_cast<double>(c1), static_cast<double>(c2)};
    out.counter = frame[1] & group_mask;
    out.status = frame[2];
    return rc_ok;
}

std::string packet_log_line(std::span<const std::uint8_t, long_frame_size> frame) {
    const unsigned word = frame[3] | (frame[4] << 8);
    const unsigned c1 = frame[5] | (frame[6] << 8) | (static_cast<unsigned>(frame[7]) << 16);
    const unsigned c2 = frame[8] | (frame[9] << 8) | (static_cast<unsigned>(frame[10]) << 16);
    char text[64];
    // The counter byte is printed with bit 7 as received, unlike the masked counter that
    // decode_long_frame stores.
    std::snprintf(text, sizeof text, "Packet Received %02X %02X %04X %06X %06X", frame[1], frame[2],
                  word, c1, c2);
    return text;
}

std::array<std::uint8_t, short_frame_size> encode_short_frame(int device_type, std::uint8_t counter,
                                                              int range, std::int32_t reading) {
    // Only the low 14 bits are sent: -1 goes out as 0x3FFF, with both groups at 127, and
    // decode_short_frame turns that back into -1 at 14 bits.
    const auto v = static_cast<std::uint32_t>(reading) & 0x3FFFu;
    auto high = static_cast<std::uint8_t>(v >> 7);
    auto low = static_cast<std::uint8_t>(v & group_mask);
    if (device_type == 0) {
        high = reverse7(high);
        low = reverse7(low);
    }
    // Byte 1 holds only the range, so flag 0x04 is never set and the frame never reads as
    // total-gas.
    return {static_cast<std::uint8_t>(sync_bit | (counter & group_mask)),
            static_cast<std::uint8_t>(range & 0x03), high, low};
}

std::array<std::uint8_t, short_frame_size> encode_summ_frame(std::uint8_t counter, int status,
                                                             std::uint32_t reading) {
    const std::uint32_t v = reading & 0x3FFFu;
    // Only bit 0 of status is kept beside the flag, so byte 1 is 4 or 5 whatever status is passed.
    return {static_cast<std::uint8_t>(sync_bit | (counter & group_mask)),
            static_cast<std::uint8_t>(summ_flag | (status & 0x01)),
            static_cast<std::uint8_t>(v >> 7), static_cast<std::uint8_t>(v & group_mask)};
}

std::array<std::uint8_t, short_frame_size> short_end_frame() {
    return {0xFF, 0xFF, 0xFF, 0xFF};
}

std::array<std::uint8_t, long_frame_size> encode_long_frame(
    std::uint8_t first_byte, std::uint8_t counter, std::uint8_t status,
    std::uint16_t temperature_word, std::uint32_t channel1, std::uint32_t channel2) {
    std::array<std::uint8_t, long_frame_size> f{};
    f[0] = first_byte;
    f[1] = counter & group_mask;
    f[2] = status;
    f[3] = static_cast<std::uint8_t>(temperature_word & 0xFF);
    f[4] = static_cast<std::uint8_t>(temperature_word >> 8);
    // Channels are written little-endian, and bits above 23 are dropped.
    for (int i = 0; i < 3; ++i) {
        f[static_cast<std::size_t>(5 + i)] = static_cast<std::uint8_t>(channel1 >> (8 * i));
        f[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(channel2 >> (8 * i));
    }
    // The checksum covers bytes 0..10, so byte 0 counts in the sum.
    f[11] = checksum(std::span<const std::uint8_t>(f.data(), 11));
    return f;
}

std::array<std::uint8_t, long_frame_size> long_end_frame(std::uint8_t first_byte) {
    std::array<std::uint8_t, long_frame_size> f{};
    f[0] = first_byte;
    // Bytes 8..10 stay 0 and the checksum is still set, so decode_long_frame passes its checksum
    // test before it sees the marker.
    for (std::size_t i = 1; i <= 7; ++i) f[i] = 0xFF;
    f[11] = checksum(std::span<const std::uint8_t>(f.data(), 11));
    return f;
}

double temperature_of_word(std::uint16_t word) {
    // Example: word 12500 gives 25 degrees.
    return word * 0.01 - 100.0;
}

std::uint16_t word_of_temperature(double celsius) {
    // The result is rounded to the nearest hundredth, so 25.004 gives 12500. Values of -100 or
    // below, and NaN (which fails w > 0), give 0; values above 555.35 give 65535.
    const double w = std::round((celsius + 100.0) * 100.0);
    if (!(w > 0)) return 0;
    if (w > 65535.0) return 65535;
    return static_cast<std::uint16_t>(w);
}

}  // namespace devproto
