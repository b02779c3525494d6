#pragma once
// The serial ports present on this computer, for the port lists of the settings dialog.
//
// A USB adapter gets the next free /dev/ttyUSBn each time it is plugged in, so the stable
// names of /dev/serial/by-id come first: a station configured with one of them finds its
// adapter again after a replug. Then come the tty devices that have hardware behind them and
// that no stable name stands for.

#include <string>
#include <vector>

namespace platform {

// Where the lists are read from; tests point them at a folder of their own.
struct SerialPortSources {
    std::string sys_class_tty = "/sys/class/tty";
    std::string by_id = "/dev/serial/by-id";
    std::string dev = "/dev";
};

// The /dev/serial/by-id paths (sorted), then the /dev paths of the /sys/class/tty entries
// that have a "device" link and are not an unconfigured legacy UART (its "type" reads 0),
// sorted, without those a stable name already points to. Folders that cannot be read give
// nothing; never blocks.
std::vector<std::string> list_serial_ports(const SerialPortSources& sources = {});

// Whether the port a setting names (see device_path: "COM3", a path, a name under /dev) is
// there now: its device file exists. A bridge name "host:port" always counts as present.
bool serial_port_present(const std::string& name);

}  // namespace platform
