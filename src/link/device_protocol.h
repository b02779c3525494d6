#pragma once
// The byte-level protocol of the chromatograph's control module: the commands the program
// sends and the data frames the device streams. Pure functions from values to bytes and
// back; the port, the session and the acquisition sit elsewhere.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/result_codes.h"

class Configuration;

namespace devproto {

using Bytes = std::vector<std::uint8_t>;

// The device program as the link holds it: "время1" .. "время7", "время_цикла" and the
// calibration indicator. Only the low byte of each value goes on the line.
constexpr int program_values = 9;
using DeviceProgram = std::array<std::int32_t, program_values>;

constexpr std::size_t short_frame_size = 4;      // device types 0 and 1
constexpr std::size_t long_frame_size = 12;      // device type 2
constexpr std::size_t answer_fallback_size = 5;  // "any 5 bytes" instead of "OK"
constexpr const char* answer_text = "OK";

// True when the device streams the 12-byte frame (type 2); every other type uses 4 bytes.
constexpr bool uses_long_frame(int device_type) {
    return device_type == 2;
}
constexpr std::size_t frame_size(int device_type) {
    return uses_long_frame(device_type) ? long_frame_size : short_frame_size;
}

// "время1" .. "время7", "время_цикла" of the configuration and the calibration indicator.
DeviceProgram make_program(const Configuration& config, bool calibration);

// The byte that makes the sum of the whole block 0 modulo 256.
std::uint8_t checksum(std::span<const std::uint8_t> bytes);
// The byte sum of a block that carries its checksum last is 0 modulo 256.
bool checksum_holds(std::span<const std::uint8_t> block);

// Low bytes of values 1..8 and the checksum (9 bytes); type 2 adds value 9 before the
// checksum (10 bytes).
Bytes program_bytes(int device_type, const DeviceProgram& program);
// "SUMM", 0x01, "TOR", checksum: switches a type-1 device into its total-gas mode.
Bytes summator_command();

// The 7-bit group of a type-0 frame read from bit 0 up as the most significant bit.
std::uint8_t reverse7(std::uint8_t group);

// What the frame reader needs of the configuration, taken once per run.
struct FrameSettings {
    int device_type = 0;
    int adc_bits = 14;         // "число_разрядов"
    int adc_range_ratio = 10;  // "кратность_диапазона"
    bool summ_use = false;     // "use": type-1 total-gas frames are decoded as such
};
FrameSettings frame_settings_of(const Configuration& config);

struct DecodedFrame {
    std::uint8_t status = 0;   // 0; type 2: its status byte; total-gas frame: 4 or 5
    std::uint8_t counter = 0;  // 7-bit frame counter
    std::array<double, 2> values{};
    double temperature = 0;  // type 2 only, degrees Celsius

    bool summ_frame = false;  // a type-1 total-gas frame: values[0] is the unsigned reading
    // What the link's indicators show for a chromatogram frame: the ADC readings (signed for
    // types 0 and 1, before the range factor), the range (types 0, 1) or status byte (type 2).
    std::array<std::int32_t, 2> adc{};
    std::int32_t range_or_status = 0;
    std::uint16_t temperature_word = 0;  // type 2, as on the line
};

// A 4-byte frame (types 0 and 1) whose first byte carries the sync bit. rc_end_marker for the
// all-ones frame, otherwise rc_ok with the frame decoded into out.
ResultCodes decode_short_frame(std::span<const std::uint8_t, short_frame_size> frame,
                               const FrameSettings& settings, DecodedFrame& out);
// A 12-byte frame (type 2): rc_bad_frame when the checksum fails, rc_end_marker when bytes
// 1..7 are all ones, otherwise rc_ok.
ResultCodes decode_long_frame(std::span<const std::uint8_t, long_frame_size> frame,
                              DecodedFrame& out);
// The debug line of a type-2 frame: "Packet Received CC SS TTTT 111111 222222" (hex).
std::string packet_log_line(std::span<const std::uint8_t, long_frame_size> frame);

// --- The device's side: frames as a chromatograph sends them (simulator, tests, benches) ---

// A chromatogram frame of type 0 or 1: counter, range 0..3 and the 14-bit reading (two's
// complement; only its low 14 bits are sent). Type 0 sends both groups bit-reversed.
std::array<std::uint8_t, short_frame_size> encode_short_frame(int device_type, std::uint8_t counter,
                                                              int range, std::int32_t reading);
// A total-gas frame of the type-1 built-in analyzer: status 4 or 5, 14-bit unsigned reading.
std::array<std::uint8_t, short_frame_size> encode_summ_frame(std::uint8_t counter, int status,
                                                             std::uint32_t reading);
std::array<std::uint8_t, short_frame_size> short_end_frame();
// A type-2 frame with its checksum; the channels are 24-bit unsigned (higher bits dropped).
std::array<std::uint8_t, long_frame_size> encode_long_frame(
    std::uint8_t first_byte, std::uint8_t counter, std::uint8_t status,
    std::uint16_t temperature_word, std::uint32_t channel1, std::uint32_t channel2);
std::array<std::uint8_t, long_frame_size> long_end_frame(std::uint8_t first_byte);

// Column temperature on the line: word x 0.01 - 100 degrees; the inverse, clamped to the word.
double temperature_of_word(std::uint16_t word);
std::uint16_t word_of_temperature(double celsius);

}  // namespace devproto
