/*
 * Talks to the device at the byte level. Commands go out as one write and a flush. The start
 * handshake waits for the answer text and tolerates a bounded number of stray bytes. Frames are
 * read either one at a time through read_frame, or cut from whole batches by FrameCutter, which
 * FrameReader feeds with whatever read_available returns. Between feeds the cutter keeps a partly
 * received frame, the run of skipped bytes and the foreign-frame window, so one cutter must see
 * the stream's bytes in order. Decoding is left to the devproto functions; this code finds frame
 * boundaries, counts dropped frames and picks the result code.
 */
#include "link/device_session.h"

#include <algorithm>
#include <array>

#include "lib/beep.h"

namespace devsession {

using devproto::Bytes;

bool send_command(BytePort& port, const Bytes& command) {
    const bool ok = port.write(command.data(), command.size());
    // The flush runs even when the write failed; the returned value reflects the write alone.
    port.flush();
    return ok;
}

bool wait_for_ok(BytePort& port) {
    const std::string expected = devproto::answer_text;
    // i is the index of the next answer character expected; mismatches counts stray bytes since
    // the last matching one.
    std::size_t i = 0;
    int mismatches = 0;
    for (;;) {
        std::uint8_t b = 0;
        const std::ptrdiff_t got = port.read(&b, 1);
        if (got < 0) {
            lib::beep(1000, 20);
            return false;
        }
        if (got == 0) return false;
        if (b == static_cast<std::uint8_t>(expected[i])) {
            if (i + 1 == expected.size()) return true;
            ++i;
            mismatches = 0;
        } else {
            // The check comes before the increment, so with max_stray_bytes of 9 nine stray bytes
            // are skipped and the tenth ends the wait. A stray byte also resets i, so the answer
            // text must arrive unbroken.
            if (mismatches == max_stray_bytes) return false;
            i = 0;
            ++mismatches;
        }
    }
}

ResultCodes start_device(BytePort& port, int device_type, const devproto::DeviceProgram& program) {
    const Bytes command = devproto::program_bytes(device_type, program);
    // Each attempt resends the whole program. If the answer text is not seen, a read that returns
    // all answer_fallback_size further bytes also counts as success; a shorter read moves on to
    // the next attempt.
    for (int attempt = 0; attempt < start_attempts; ++attempt) {
        send_command(port, command);
        if (wait_for_ok(port)) return rc_ok;
        std::array<std::uint8_t, devproto::answer_fallback_size> answer{};
        if (port.read(answer.data(), answer.size()) == static_cast<std::ptrdiff_t>(answer.size()))
            return rc_ok;
    }
    return rc_timeout;
}

bool start_summator(BytePort& port) {
    return send_command(port, devproto::summator_command());
}

namespace {

// A failed read on this platform means the device is gone (a vanished adapter, a closed
// peer) or the read was cancelled; retrying would spin, so it ends the run like silence.
ResultCodes read_short(BytePort& port, const devproto::FrameSettings& settings,
                       devproto::DecodedFrame& out) {
    std::array<std::uint8_t, devproto::short_frame_size> frame{};
    // Bytes are read singly until one carries the sync bit. The check precedes the read, so 65
    // bytes without it (max_sync_skip + 1) are consumed before rc_bad_frame hands control back.
    for (int skipped = 0;; ++skipped) {
        if (skipped > max_sync_skip) return rc_bad_frame;
        const std::ptrdiff_t got = port.read(&frame[0], 1);
        if (got <= 0) return rc_timeout;
        if (frame[0] & 0x80) break;
    }
    // The three bytes after the sync byte. A short read is a frame cut off, while an error is
    // treated as the port being gone.
    const std::ptrdiff_t rest = port.read(&frame[1], 3);
    if (rest < 0) return rc_timeout;
    if (rest < 3) return rc_bad_frame;
    return devproto::decode_short_frame(frame, settings, out);
}

ResultCodes read_long(BytePort& port, devproto::DecodedFrame& out, std::string* log_line) {
    std::array<std::uint8_t, devproto::long_frame_size> frame{};
    // Long frames have no sync byte. The first byte is read alone so that silence yields
    // rc_timeout rather than a bad frame; the rest must then arrive in one read that fills the
    // frame.
    const std::ptrdiff_t first = port.read(&frame[0], 1);
    if (first <= 0) return rc_timeout;
    const std::ptrdiff_t rest = port.read(&frame[1], frame.size() - 1);
    if (rest < 0) return rc_timeout;
    if (rest < static_cast<std::ptrdiff_t>(frame.size() - 1)) return rc_bad_frame;
    const ResultCodes rc = devproto::decode_long_frame(frame, out);
    // The debug line is made only for frames that decoded without error.
    if (rc == rc_ok && log_line) *log_line = devproto::packet_log_line(frame);
    return rc;
}

}  // namespace

ResultCodes read_frame(BytePort& port, const devproto::FrameSettings& settings,
                       devproto::DecodedFrame& out, std::string* log_line) {
    if (devproto::uses_long_frame(settings.device_type)) return read_long(port, out, log_line);
    return read_short(port, settings, out);
}

bool short_frame_is_foreign(std::span<const std::uint8_t, devproto::short_frame_size> frame) {
    // In a short frame only byte 0 may carry bit 7, so bit 7 in any of bytes 1 to 3 marks it
    // foreign.
    return ((frame[1] | frame[2] | frame[3]) & 0x80) != 0;
}

bool long_frame_is_foreign(std::span<const std::uint8_t, devproto::long_frame_size> frame) {
    // Tries each alignment of short frames. The frame is foreign when bit 7 is set in exactly the
    // bytes whose index modulo short_frame_size equals offset. With offset 1, bytes 1, 5 and 9
    // carry it and the other nine do not.
    for (std::size_t offset = 0; offset < devproto::short_frame_size; ++offset) {
        bool four = true;
        for (std::size_t i = 0; i < frame.size() && four; ++i)
            four = ((frame[i] & 0x80) != 0) == (i % devproto::short_frame_size == offset);
        if (four) return true;
    }
    return false;
}

FrameCutter::FrameCutter(const devproto::FrameSettings& settings)
    : settings_(settings), size_(devproto::frame_size(settings.device_type)) {}

ResultCodes FrameCutter::feed(std::span<const std::uint8_t> bytes,
                              std::vector<devproto::DecodedFrame>& out,
                              std::vector<std::string>* log_lines) {
    const bool long_frame = size_ == devproto::long_frame_size;
    for (const std::uint8_t b : bytes) {
        // Only the first byte of a short frame must carry the sync bit; once a frame is started,
        // the following bytes are taken as they come. Each 65 skipped bytes in a row add one bad
        // frame, as in read_short.
        if (held_ == 0 && !long_frame && (b & 0x80) == 0) {
            if (++skipped_ > max_sync_skip) {
                ++bad_;
                skipped_ = 0;
            }
            continue;
        }
        skipped_ = 0;
        frame_[held_++] = b;
        if (held_ < size_) continue;
        // held_ is reset before decoding, so the next byte starts a new frame whatever the decode
        // gives.
        held_ = 0;
        devproto::DecodedFrame decoded;
        ResultCodes rc;
        bool foreign = false;
        if (long_frame) {
            const std::span<const std::uint8_t, devproto::long_frame_size> whole(frame_);
            rc = devproto::decode_long_frame(whole, decoded);
            if (rc == rc_ok && log_lines) log_lines->push_back(devproto::packet_log_line(whole));
            // A long frame is foreign only when its decode failed and its bit-7 pattern matches a
            // stream of short frames. A short frame is foreign only when it decoded but still
            // shows bit 7 past byte 0.
            foreign = rc == rc_bad_frame && long_frame_is_foreign(whole);
        } else {
            const std::span<const std::uint8_t, devproto::short_frame_size> four(
                frame_.data(), devproto::short_frame_size);
            rc = devproto::decode_short_frame(four, settings_, decoded);
            foreign = rc == rc_ok && short_frame_is_foreign(four);
        }
        // The remaining bytes of this piece are not examined, and the end frame is not counted in
        // the window.
        if (rc == rc_end_marker) return rc_end_marker;
        if (foreign) ++window_foreign_;
        // Every complete frame counts towards the window. With foreign_window 32, 16 or more
        // foreign frames among 32 end the feed. Frames already appended to out stay there, and
        // both counters restart whatever the outcome.
        if (++window_frames_ == foreign_window) {
            const bool mismatch = window_foreign_ * 2 >= foreign_window;
            window_frames_ = 0;
            window_foreign_ = 0;
            if (mismatch) return rc_foreign_frames;
        }
        if (rc == rc_ok && !foreign)
            out.push_back(decoded);
        else
            ++bad_;
    }
    return rc_ok;
}

bool FrameCutter::drop_partial() {
    if (held_ == 0) return false;
    held_ = 0;
    ++bad_;
    return true;
}

FrameReader::FrameReader(BytePort& port, const devproto::FrameSettings& settings, int timeout_ms,
                         int batch_ms)
    : port_(port), cutter_(settings), timeout_ms_(timeout_ms), batch_ms_(batch_ms) {}

ResultCodes FrameReader::read_batch(std::vector<devproto::DecodedFrame>& out,
                                    std::vector<std::string>* log_lines) {
    // The first call does not pause; it starts the silence measurement now. Later calls sleep
    // batch_ms first, unless the previous read filled the buffer. A pause that returns false
    // counts as a cancel.
    if (first_) {
        first_ = false;
        last_byte_ = Clock::now();
    } else if (!backlog_ && !port_.pause(batch_ms_)) {
        return rc_timeout;  // cancelled
    }
    for (;;) {
        const auto quiet =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_byte_);
        // The wait is the part of timeout_ms not yet spent in silence, and the batch pause counts
        // as silence. With 700 ms quiet and a 1000 ms time-out it waits up to 300 ms; past the
        // time-out it waits 0.
        const int wait = std::max(0, timeout_ms_ - static_cast<int>(quiet.count()));
        const std::ptrdiff_t got = port_.read_available(buffer_.data(), buffer_.size(), wait);
        if (got < 0) return rc_timeout;
        if (got == 0) {
            // Silent for the whole time-out. A frame cut by the silence is dropped and the
            // silence measured again before the device counts as gone.
            if (!cutter_.drop_partial()) return rc_timeout;
            last_byte_ = Clock::now();
            continue;
        }
        last_byte_ = Clock::now();
        backlog_ = static_cast<std::size_t>(got) == buffer_.size();
        return cutter_.feed(
            std::span<const std::uint8_t>(buffer_.data(), static_cast<std::size_t>(got)), out,
            log_lines);
    }
}

}  // namespace devsession
