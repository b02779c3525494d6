#pragma once
// One registered gas: its names, its retention window, its ADC channel and its colour.

#include <cstdint>
#include <string>

#include "lib/color.h"
#include "settings/ini_serial_data.h"

class Gaz : public lib::IniSerialItem {
public:
    std::string name;        // e.g. "метан"; results are matched to gases by it
    std::string short_name;  // e.g. "C1"
    float start = 0;         // configured retention window, seconds from the analysis start
    float end = 0;
    // The window the peak search uses: the configured one after loading and at every
    // analysis start; the automatic retention-time correction may move it meanwhile.
    float working_start = 0;
    float working_end = 0;
    double reserved_low = 0;  // stored and loaded with the gas, read by nothing
    double reserved_high = 0;
    lib::color_t colour = 0;   // 0x00BBGGRR
    std::int32_t channel = 0;  // ADC channel carrying the peak: 0 or 1

    Gaz() = default;
    Gaz(std::string name_, std::string short_name_, float start_, float end_, lib::color_t colour_,
        std::int32_t channel_ = 0, double reserved_low_ = 0, double reserved_high_ = 100);

    // name, short name, start, end, colour, reserved low, reserved high, channel.
    // The working window is not stored.
    void to_text(std::string& out) const override;
    void from_text(const std::string& text) override;

    void reset_working_window() {
        working_start = start;
        working_end = end;
    }

    // "метан (C1)": how lists offer a gas to the operator.
    std::string display_name() const { return name + " (" + short_name + ")"; }
};
