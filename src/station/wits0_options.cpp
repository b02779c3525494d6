/*
 * Binds the "WITS0" section's keys to the option fields and turns them into the settings the roads
 * run with, after which the TAVRO_WITS_PORT override applies.
 */
#include "station/wits0_options.h"

namespace station {

void Wits0Options::declare_options(lib::ini_options_elements& e) {
    e.add_bool(tcp, section_name, "tcp");
    e.add_int(tcp_port, section_name, "tcp_port");
    e.add_bool(serial, section_name, "serial");
    e.add_string(serial_port, section_name, "serial_port");
    e.add_int(serial_speed, section_name, "serial_speed");
    e.add_string(items, section_name, "items");
}

Wits0Settings Wits0Options::settings() const {
    Wits0Settings s;
    // A port outside 1..65535 switches TCP off and keeps Wits0Settings' default port. Serial is on
    // only with a port name.
    s.tcp = tcp && tcp_port > 0 && tcp_port <= 65535;
    if (s.tcp) s.tcp_port = static_cast<std::uint16_t>(tcp_port);
    s.serial = serial && !serial_port.empty();
    s.serial_port = serial_port;
    s.serial_speed = serial_speed;
    s.items = items;
    return wits0_settings_from_environment(s);
}

}  // namespace station
