#include "link/device_protocol.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "settings/configuration.h"

namespace {

using devproto::Bytes;
using devproto::DecodedFrame;
using devproto::FrameSettings;

using Frame4 = std::array<std::uint8_t, 4>;
using Frame12 = std::array<std::uint8_t, 12>;

// --- Commands --------------------------------------------------------------------------

TEST(DeviceProgram, BytesAndChecksumByDeviceType) {
    struct Case {
        int type;
        devproto::DeviceProgram program;
        Bytes expected;
    };
    const Case cases[] = {
        // Type 0 defaults: 2+23+30+35+55+70+120 = 335 = 0x14F, checksum 0x100 - 0x4F.
        {0,
         {2, 23, 30, 35, 55, 70, 120, 0, 0},
         {0x02, 0x17, 0x1E, 0x23, 0x37, 0x46, 0x78, 0x00, 0xB1}},
        // The calibration indicator is not sent to types 0 and 1.
        {0,
         {2, 23, 30, 35, 55, 70, 120, 0, 1},
         {0x02, 0x17, 0x1E, 0x23, 0x37, 0x46, 0x78, 0x00, 0xB1}},
        // Type 1 defaults: sum 211 = 0xD3.
        {1,
         {2, 18, 70, 1, 120, 0, 0, 0, 0},
         {0x02, 0x12, 0x46, 0x01, 0x78, 0x00, 0x00, 0x00, 0x2D}},
        // Type 2 sends the ninth value too: sum 138 = 0x8A with the indicator on.
        {2,
         {4, 6, 7, 10, 10, 15, 50, 35, 1},
         {0x04, 0x06, 0x07, 0x0A, 0x0A, 0x0F, 0x32, 0x23, 0x01, 0x76}},
        {2,
         {4, 6, 7, 10, 10, 15, 50, 35, 0},
         {0x04, 0x06, 0x07, 0x0A, 0x0A, 0x0F, 0x32, 0x23, 0x00, 0x77}},
        // Only the low byte of each value: 300 = 0x12C, -1 = 0x...FF; sum 0x2C + 0xFF = 0x12B.
        {0, {300, -1, 0, 0, 0, 0, 0, 0, 0}, {0x2C, 0xFF, 0, 0, 0, 0, 0, 0, 0xD5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const Bytes got = devproto::program_bytes(c.type, c.program);
        EXPECT_EQ(got, c.expected);
        EXPECT_TRUE(devproto::checksum_holds(got));
    }
}

TEST(DeviceProgram, FromTheConfiguration) {
    Configuration config;
    config.device_type = device_velor;
    config.apply_device_defaults();
    const auto program = devproto::make_program(config, true);
    EXPECT_EQ(program, (devproto::DeviceProgram{4, 6, 7, 10, 10, 15, 50, 35, 1}));
    EXPECT_EQ(devproto::program_bytes(config.device_type, program),
              (Bytes{0x04, 0x06, 0x07, 0x0A, 0x0A, 0x0F, 0x32, 0x23, 0x01, 0x76}));
    EXPECT_EQ(devproto::make_program(config, false)[8], 0);

    config.summ_use = true;
    const auto s = devproto::frame_settings_of(config);
    EXPECT_EQ(s.device_type, 2);
    EXPECT_EQ(s.adc_bits, 24);
    EXPECT_EQ(s.adc_range_ratio, 1);
    EXPECT_TRUE(s.summ_use);
}

TEST(DeviceProgram, SummatorCommand) {
    EXPECT_EQ(devproto::summator_command(),
              (Bytes{0x53, 0x55, 0x4D, 0x4D, 0x01, 0x54, 0x4F, 0x52, 0xC8}));
}

TEST(DeviceProgram, Checksum) {
    EXPECT_EQ(devproto::checksum(Bytes{}), 0x00);
    EXPECT_EQ(devproto::checksum(Bytes{0x01}), 0xFF);
    EXPECT_EQ(devproto::checksum(Bytes{0x80, 0x80}), 0x00);
    EXPECT_TRUE(devproto::checksum_holds(Bytes{0x10, 0xF0}));
    EXPECT_FALSE(devproto::checksum_holds(Bytes{0x10, 0xF1}));
}

// --- 4-byte frames -----------------------------------------------------------------------

TEST(ShortFrame, BitReversalOfTheSevenBitGroups) {
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {
        {0x00, 0x00}, {0x01, 0x40}, {0x40, 0x01}, {0x03, 0x60},
        {0x0F, 0x78}, {0x2A, 0x2A}, {0x7F, 0x7F}, {0x12, 0x24},
    };
    for (auto [in, out] : cases) {
        EXPECT_EQ(devproto::reverse7(in), out) << int(in);
        EXPECT_EQ(devproto::reverse7(out), in) << int(out);
    }
}

TEST(ShortFrame, DecodesReadingsRangesAndSigns) {
    struct Case {
        const char* what;
        FrameSettings settings;
        Frame4 bytes;
        int counter;
        int range;
        std::int32_t adc;
        double value;
    };
    const FrameSettings t0{0, 14, 10, false};
    const FrameSettings t1{1, 14, 10, false};
    const Case cases[] = {
        // high 0x40 reversed 0x01, low 0x01 reversed 0x40: 1 * 128 + 64 = 192, range 2.
        {"type 0 reversed groups", t0, {0x81, 0x02, 0x40, 0x01}, 1, 2, 192, 19200.0},
        {"type 1 groups as they are", t1, {0x81, 0x02, 0x40, 0x01}, 1, 2, 8193 - 16384, -819100.0},
        {"type 1 all ones is -1", t1, {0x80, 0x00, 0x7F, 0x7F}, 0, 0, -1, -1.0},
        {"type 1 lowest reading", t1, {0x80, 0x00, 0x40, 0x00}, 0, 0, -8192, -8192.0},
        {"type 1 highest reading", t1, {0x80, 0x00, 0x3F, 0x7F}, 0, 0, 8191, 8191.0},
        {"type 1 range 3", t1, {0xFF, 0x03, 0x01, 0x00}, 0x7F, 3, 128, 128000.0},
        {"type 0 range 1", t0, {0x85, 0x01, 0x00, 0x60}, 5, 1, 3, 30.0},
        // A wider ADC setting leaves the 14-bit reading positive.
        {"16-bit setting, no sign",
         {1, 16, 10, false},
         {0x80, 0x00, 0x7F, 0x7F},
         0,
         0,
         16383,
         16383.0},
        // A narrower one masks and extends from its own top bit: 0x1FF of 9 bits is -1.
        {"9-bit setting", {1, 9, 10, false}, {0x80, 0x00, 0x03, 0x7F}, 0, 0, -1, -1.0},
        {"range ratio 4", {1, 14, 4, false}, {0x80, 0x02, 0x00, 0x10}, 0, 2, 16, 256.0},
        // Bit 2 of byte 1 with "use" off: an ordinary frame of range 1.
        {"total-gas flag, use off", t1, {0x85, 0x05, 0x00, 0x03}, 5, 1, 3, 30.0},
        // Type 0 has no built-in analyzer: the flag means nothing even with "use" on.
        {"type 0 ignores the flag", {0, 14, 10, true}, {0x85, 0x05, 0x00, 0x60}, 5, 1, 3, 30.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodedFrame f;
        ASSERT_EQ(devproto::decode_short_frame(c.bytes, c.settings, f), rc_ok);
        EXPECT_FALSE(f.summ_frame);
        EXPECT_EQ(f.counter, c.counter);
        EXPECT_EQ(f.range_or_status, c.range);
        EXPECT_EQ(f.adc[0], c.adc);
        EXPECT_EQ(f.adc[1], 0);
        EXPECT_DOUBLE_EQ(f.values[0], c.value);
        EXPECT_EQ(f.values[1], 0.0);
        EXPECT_EQ(f.status, 0);
        EXPECT_EQ(f.temperature, 0.0);
    }
}

TEST(ShortFrame, TotalGasFramesOfType1) {
    const FrameSettings use{1, 14, 10, true};
    struct Case {
        Frame4 bytes;
        int status;
        double value;
    };
    const Case cases[] = {
        {{0x85, 0x05, 0x00, 0x03}, 5, 3.0},
        {{0x86, 0x04, 0x00, 0x00}, 4, 0.0},
        // No sign and no range on a total-gas reading; bit 1 of byte 1 is not part of it.
        {{0x87, 0x07, 0x7F, 0x7F}, 5, 16383.0},
        {{0x87, 0x06, 0x01, 0x00}, 4, 128.0},
    };
    for (const Case& c : cases) {
        DecodedFrame f;
        ASSERT_EQ(devproto::decode_short_frame(c.bytes, use, f), rc_ok);
        EXPECT_TRUE(f.summ_frame);
        EXPECT_EQ(f.status, c.status);
        EXPECT_EQ(f.counter, c.bytes[0] & 0x7F);
        EXPECT_DOUBLE_EQ(f.values[0], c.value);
        EXPECT_EQ(f.range_or_status, 0);  // the indicators are not touched
        EXPECT_EQ(f.adc[0], 0);
    }
}

TEST(ShortFrame, EndMarkerIsAllOnes) {
    DecodedFrame f;
    for (int type : {0, 1}) {
        FrameSettings s{type, 14, 10, true};
        EXPECT_EQ(devproto::decode_short_frame(Frame4{0xFF, 0xFF, 0xFF, 0xFF}, s, f),
                  rc_end_marker);
        // One bit short of the marker is a frame.
        EXPECT_EQ(devproto::decode_short_frame(Frame4{0xFF, 0xFF, 0xFF, 0xFE}, s, f), rc_ok);
        EXPECT_EQ(devproto::decode_short_frame(Frame4{0xFF, 0xFF, 0x7F, 0xFF}, s, f), rc_ok);
    }
}

TEST(ShortFrame, EncoderWritesTheDeviceBytes) {
    EXPECT_EQ(devproto::encode_short_frame(0, 1, 2, 192), (Frame4{0x81, 0x02, 0x40, 0x01}));
    EXPECT_EQ(devproto::encode_short_frame(1, 0, 0, -1), (Frame4{0x80, 0x00, 0x7F, 0x7F}));
    EXPECT_EQ(devproto::encode_short_frame(1, 0x85, 3, 128), (Frame4{0x85, 0x03, 0x01, 0x00}));
    EXPECT_EQ(devproto::encode_summ_frame(5, 5, 3), (Frame4{0x85, 0x05, 0x00, 0x03}));
    EXPECT_EQ(devproto::encode_summ_frame(6, 4, 0), (Frame4{0x86, 0x04, 0x00, 0x00}));
    EXPECT_EQ(devproto::short_end_frame(), (Frame4{0xFF, 0xFF, 0xFF, 0xFF}));
    // Round trip over every reading and both types.
    for (int type : {0, 1})
        for (std::int32_t v = -8192; v < 8192; v += 7) {
            DecodedFrame f;
            const auto bytes =
                devproto::encode_short_frame(type, static_cast<std::uint8_t>(v), 1, v);
            ASSERT_EQ(devproto::decode_short_frame(bytes, {type, 14, 10, false}, f), rc_ok);
            ASSERT_EQ(f.adc[0], v);
            ASSERT_EQ(f.counter, v & 0x7F);
        }
}

// --- 12-byte frames ----------------------------------------------------------------------

// First byte A5, counter 5, status 2, temperature word 13500 (35 degrees), channel 1
// 0x123456, channel 2 1; the byte sum of the first eleven is 569 = 0x239, checksum 0xC7.
constexpr Frame12 velor_frame{0xA5, 0x05, 0x02, 0xBC, 0x34, 0x56,
                              0x34, 0x12, 0x01, 0x00, 0x00, 0xC7};

TEST(LongFrame, DecodesChannelsTemperatureAndStatus) {
    DecodedFrame f;
    ASSERT_EQ(devproto::decode_long_frame(velor_frame, f), rc_ok);
    EXPECT_EQ(f.counter, 5);
    EXPECT_EQ(f.status, 2);
    EXPECT_EQ(f.range_or_status, 2);
    EXPECT_EQ(f.temperature_word, 13500);
    EXPECT_DOUBLE_EQ(f.temperature, 35.0);
    EXPECT_EQ(f.adc[0], 0x123456);
    EXPECT_EQ(f.adc[1], 1);
    EXPECT_DOUBLE_EQ(f.values[0], 1193046.0);
    EXPECT_DOUBLE_EQ(f.values[1], 1.0);
    EXPECT_FALSE(f.summ_frame);
    EXPECT_EQ(devproto::packet_log_line(velor_frame), "Packet Received 05 02 34BC 123456 000001");
}

TEST(LongFrame, CounterKeepsSevenBitsAndChannelsHaveNoSign) {
    // Byte 1 0x85 -> counter 5; channels FFFFFF stay 16777215.
    Frame12 b{0x00, 0x85, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    b[11] = static_cast<std::uint8_t>(0x100 - ((0x85 + 6 * 0xFF) & 0xFF));
    DecodedFrame f;
    ASSERT_EQ(devproto::decode_long_frame(b, f), rc_ok);
    EXPECT_EQ(f.counter, 5);
    EXPECT_DOUBLE_EQ(f.values[0], 16777215.0);
    EXPECT_DOUBLE_EQ(f.values[1], 16777215.0);
    EXPECT_DOUBLE_EQ(f.temperature, -100.0);
}

TEST(LongFrame, ChecksumAndEndMarker) {
    DecodedFrame f;
    // Any single byte changed breaks the sum.
    for (std::size_t i = 0; i < velor_frame.size(); ++i) {
        Frame12 b = velor_frame;
        b[i] ^= 0x10;
        EXPECT_EQ(devproto::decode_long_frame(b, f), rc_bad_frame) << i;
    }
    // Bytes 1..7 all ones with a sum that holds: 7 * 0xFF = 0x6F9, checksum 0x07.
    const Frame12 end{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x07};
    EXPECT_EQ(devproto::decode_long_frame(end, f), rc_end_marker);
    // The same with a wrong checksum is a corrupt frame, not an end.
    Frame12 bad_end = end;
    bad_end[11] = 0x08;
    EXPECT_EQ(devproto::decode_long_frame(bad_end, f), rc_bad_frame);
    // Six ones are not the marker.
    Frame12 almost{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x08};
    EXPECT_EQ(devproto::decode_long_frame(almost, f), rc_ok);
}

TEST(LongFrame, EncoderWritesTheDeviceBytes) {
    EXPECT_EQ(devproto::encode_long_frame(0xA5, 5, 2, 13500, 0x123456, 1), velor_frame);
    EXPECT_EQ(devproto::long_end_frame(0x00),
              (Frame12{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x07}));
    EXPECT_EQ(devproto::word_of_temperature(35.0), 13500);
    EXPECT_EQ(devproto::word_of_temperature(-200.0), 0);
    EXPECT_EQ(devproto::word_of_temperature(1000.0), 65535);
}

}  // namespace
