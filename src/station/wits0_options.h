#pragma once
// The WITS0 roads' settings, section "WITS0" of the settings file.

#include <cstdint>
#include <string>

#include "settings/ini_options.h"
#include "station/wits0.h"

namespace station {

class Wits0Options : public lib::ini_options {
public:
    static constexpr const char* section_name = "WITS0";

    bool tcp = false;
    std::int32_t tcp_port = 5000;
    bool serial = false;
    std::string serial_port;
    std::int32_t serial_speed = 9600;
    std::string items = wits0_default_items;

    void declare_options(lib::ini_options_elements& e) override;

    // What the roads run with: these settings, out-of-range numbers put right, and the
    // TAVRO_WITS_PORT override.
    Wits0Settings settings() const;
};

}  // namespace station
