#pragma once

#include <array>
#include <cstdint>

// One point of a chromatogram: the acquisition fills the main values and the elapsed seconds;
// views put the separated signal (relative to the zero level) into the second values.
struct CurvePoint {
    static constexpr int channels = 2;  // ADC channels of the chromatograph

    std::uint8_t status = 0;
    std::array<double, channels> values{};  // main series, millivolts, per channel
    std::array<double, channels> second{};  // second series, millivolts, per channel
    std::int32_t seconds = 0;               // elapsed seconds of the analysis

    friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
};
