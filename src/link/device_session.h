#pragma once
// The conversation with the chromatograph over a byte port: sending the device program and
// waiting for its answer, switching a type-1 device into its total-gas mode, and reading one
// data frame at a time for the acquisition.

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/result_codes.h"
#include "platform/byte_port.h"
#include "link/device_protocol.h"

namespace devsession {

// Stray bytes the answer wait skips; the next mismatch ends it.
constexpr int max_stray_bytes = 9;
constexpr int start_attempts = 2;
// Bytes without the sync bit the 4-byte reader skips before it hands control back with
// rc_bad_frame, so a device that streams garbage cannot hold the reader forever.
constexpr int max_sync_skip = 64;

// One command in one write, then flushed. False when it could not be written.
bool send_command(BytePort& port, const devproto::Bytes& command);

// Waits for "OK", skipping up to nine stray bytes. False on silence, on the tenth
// mismatching byte, or on a failed read (which also beeps).
bool wait_for_ok(BytePort& port);

// Sends the program and waits for the answer, two attempts. An attempt succeeds on "OK" or,
// failing that, on any five further bytes. rc_ok on success, rc_timeout when the device did
// not answer either attempt.
ResultCodes start_device(BytePort& port, int device_type, const devproto::DeviceProgram& program);

// Sends the total-gas command; no answer is awaited. False when it could not be written.
bool start_summator(BytePort& port);

// Cuts the data frames of the device type out of the bytes as they arrive, in whatever pieces
// they come; a frame cut by the end of a piece waits for the rest. Types 0 and 1 synchronise on
// the sync bit (bit 7) of the first byte: bytes without it are skipped, and every 65 of them in a
// row count as one bad frame, as the frame-at-a-time reader does. Type 2 has no
// synchronisation: every 12 bytes form a frame, and one with a wrong checksum is dropped.
//
// Frames of another device type than the settings say are told apart by the bits that cannot
// occur in a frame of the right type: bytes 1 to 3 of a type-0/1 frame never carry bit 7, and a
// stream of 4-byte frames cut into 12 has bit 7 set in exactly every fourth byte, which fails the
// type-2 checksum. When at least half of a window of foreign_window frames look foreign, feed()
// answers rc_foreign_frames and the run ends as a link error, instead of misread readings
// becoming a chromatogram. Such frames are dropped as bad frames until then.
class FrameCutter {
public:
    static constexpr int foreign_window = 32;

    explicit FrameCutter(const devproto::FrameSettings& settings);

    // Appends the decoded frames to `out` (and, for type 2, their debug lines to log_lines when
    // given). rc_end_marker when the end-of-cycle frame came: the bytes after it are left
    // alone. rc_foreign_frames when the frames are of another type. Otherwise rc_ok.
    ResultCodes feed(std::span<const std::uint8_t> bytes, std::vector<devproto::DecodedFrame>& out,
                     std::vector<std::string>* log_lines = nullptr);
    // The line went quiet in the middle of a frame: the part is dropped as a short frame.
    // Returns whether a part was held.
    bool drop_partial();
    bool holds_partial() const { return held_ > 0; }
    // Short, corrupt or unsynchronised frames dropped so far.
    long long bad_frames() const { return bad_; }

private:
    devproto::FrameSettings settings_;
    std::size_t size_;
    std::array<std::uint8_t, devproto::long_frame_size> frame_{};
    std::size_t held_ = 0;
    int skipped_ = 0;
    long long bad_ = 0;
    int window_frames_ = 0;
    int window_foreign_ = 0;
};

// Whether a whole frame cannot be of the configured type (see FrameCutter).
bool short_frame_is_foreign(std::span<const std::uint8_t, devproto::short_frame_size> frame);
bool long_frame_is_foreign(std::span<const std::uint8_t, devproto::long_frame_size> frame);

// The acquisition's reader of the data stream: it sleeps while the frames gather and takes them
// in one read every batch_ms, so a device that sends 400 frames a second costs a few system calls
// a second instead of two per frame. The port's input queue holds seconds of the stream.
class FrameReader {
public:
    static constexpr int default_batch_ms = 100;

    // timeout_ms: the silence that ends the run (the line's time-out).
    FrameReader(BytePort& port, const devproto::FrameSettings& settings, int timeout_ms,
                int batch_ms = default_batch_ms);

    // The frames that arrived since the last call (appended to out, the type-2 debug lines to
    // log_lines when given). rc_ok, also with no frame; rc_end_marker after the frames before
    // the end-of-cycle frame; rc_foreign_frames when they are of another device type;
    // rc_timeout when no byte came for timeout_ms (a frame cut by the
    // silence is dropped first, and the silence is measured again, as the frame reader does),
    // when the port failed, or when the wait was cancelled.
    ResultCodes read_batch(std::vector<devproto::DecodedFrame>& out,
                           std::vector<std::string>* log_lines = nullptr);
    const FrameCutter& cutter() const { return cutter_; }

private:
    using Clock = std::chrono::steady_clock;

    BytePort& port_;
    FrameCutter cutter_;
    int timeout_ms_;
    int batch_ms_;
    bool first_ = true;
    bool backlog_ = false;  // the last read filled the buffer: read again without a pause
    Clock::time_point last_byte_;
    std::array<std::uint8_t, 4096> buffer_{};
};

// Reads one data frame of the device type: rc_ok (out filled), rc_end_marker, rc_bad_frame
// (short or corrupt frame: drop it and read on) or rc_timeout (the device is silent, or the
// port failed). For type 2 the debug line of the frame goes to log_line when given.
ResultCodes read_frame(BytePort& port, const devproto::FrameSettings& settings,
                       devproto::DecodedFrame& out, std::string* log_line = nullptr);

}  // namespace devsession
