#pragma once

#include <cstdint>

// Status of the chromatograph link. It travels as a 32-bit integer (files, the cycle_finished
// event), so the enum keeps a fixed underlying type and may carry values outside the list.
enum ResultCodes : std::int32_t {
    rc_ok = -100,         // frame decoded / normal end
    rc_timeout = -99,     // no answer or device silent
    rc_bad_frame = -98,   // short or corrupt frame
    rc_port_error = -97,  // port cannot be opened
    rc_end_marker = -96,  // end-of-cycle frame
    // The frames are of another device type than the settings say: the run is ended rather
    // than its misread readings taken as a chromatogram.
    rc_foreign_frames = -95,
};

// The constant's name ("rc_ok", ...) for logs and test messages; "" for any other value.
constexpr const char* result_code_name(std::int32_t code) {
    switch (code) {
        case rc_ok:
            return "rc_ok";
        case rc_timeout:
            return "rc_timeout";
        case rc_bad_frame:
            return "rc_bad_frame";
        case rc_port_error:
            return "rc_port_error";
        case rc_end_marker:
            return "rc_end_marker";
        case rc_foreign_frames:
            return "rc_foreign_frames";
        default:
            return "";
    }
}
