#pragma once
// The conversation with the chromatograph over a byte port: sending the device program and
// waiting for its answer, switching a type-1 device into its total-gas mode, and reading one
// data frame at a time for the acquisition.

#include <string>

#include "lib/result_codes.h"
#include "link/byte_port.h"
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

// Reads one data frame of the device type: rc_ok (out filled), rc_end_marker, rc_bad_frame
// (short or corrupt frame: drop it and read on) or rc_timeout (the device is silent, or the
// port failed). For type 2 the debug line of the frame goes to log_line when given.
ResultCodes read_frame(BytePort& port, const devproto::FrameSettings& settings,
                       devproto::DecodedFrame& out, std::string* log_line = nullptr);

}  // namespace devsession
