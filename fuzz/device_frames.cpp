// Device frames of the three types, cut out of a stream that arrives in uneven pieces, and the
// frame-at-a-time decoders. The first byte chooses the device type and the ADC settings.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "link/device_protocol.h"
#include "link/device_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty input has no settings byte, so there is nothing to test.
    if (size < 1) return 0;
    devproto::FrameSettings settings;
    // The first byte feeds all four settings, and its bits overlap. For example, 0xA5 (165) gives
    // type 165 % 3 = 0, ADC bits 1 + 41 % 30 = 12, range ratio 1 + 2 = 3, and bit 0x20 is set, so
    // summ_use is on.
    settings.device_type = data[0] % 3;
    settings.adc_bits = 1 + (data[0] >> 2) % 30;
    settings.adc_range_ratio = 1 + (data[0] >> 6);
    settings.summ_use = (data[0] & 0x20) != 0;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);

    devsession::FrameCutter cutter(settings);
    std::vector<devproto::DecodedFrame> frames;
    std::vector<std::string> lines;
    // The piece sizes cycle 1, 2, … 23, 1, so frames arrive split at many different offsets.
    for (std::size_t at = 0, step = 1; at < stream.size(); at += step, step = step % 23 + 1) {
        // The last piece is clipped to the bytes that remain.
        const std::size_t n = std::min(step, stream.size() - at);
        const ResultCodes rc = cutter.feed(stream.subspan(at, n), frames, &lines);
        // An end marker or foreign frames end the stream normally. Any other code except rc_ok
        // aborts.
        if (rc == rc_end_marker || rc == rc_foreign_frames) break;
        if (rc != rc_ok) std::abort();
    }
    cutter.drop_partial();
    // Every frame that was cut out must carry a counter of at most seven bits.
    for (const devproto::DecodedFrame& f : frames)
        if (f.counter > 0x7F) std::abort();

    devproto::DecodedFrame out;
    // The head of the stream also goes straight to each decoder, whatever it holds, when it is
    // long enough.
    if (stream.size() >= devproto::short_frame_size)
        devproto::decode_short_frame(stream.first<devproto::short_frame_size>(), settings, out);
    if (stream.size() >= devproto::long_frame_size) {
        const auto whole = stream.first<devproto::long_frame_size>();
        devproto::decode_long_frame(whole, out);
        if (devproto::packet_log_line(whole).empty()) std::abort();
    }
    return 0;
}
