/*
 * Builds the serial port list in two passes. The first reads the links in by_id and records where
 * each one resolves; the second turns tty entries under sys_class_tty into names under dev and
 * skips those a recorded link already covers. A folder that cannot be read adds no entries,
 * because an iteration error just ends the loop.
 */
#include "platform/serial_port_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/comm_port.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> entries(const std::string& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    // A read error ends the walk with what was gathered so far. Sorting makes the order
    // independent of directory order.
    for (; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

// A legacy UART the kernel registers whether or not a chip answers: "type" 0 means none does.
bool unconfigured_uart(const fs::path& entry) {
    std::ifstream in(entry / "type");
    int type = -1;
    // A missing or unreadable "type" file gives false, so the entry is kept.
    return in && (in >> type) && type == 0;
}

}  // namespace

std::vector<std::string> list_serial_ports(const SerialPortSources& sources) {
    std::vector<std::string> ports;
    std::set<fs::path> behind_stable_names;
    for (const fs::path& link : entries(sources.by_id)) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(link, ec))) continue;
        fs::path target = fs::read_symlink(link, ec);
        if (ec) continue;
        // A relative target such as "../../ttyUSB0" is taken from the link's folder. Example:
        // "/dev/serial/by-id/../../ttyUSB0" resolves to "/dev/ttyUSB0".
        if (target.is_relative()) target = link.parent_path() / target;
        behind_stable_names.insert(fs::weakly_canonical(target, ec).lexically_normal());
        ports.push_back(link.string());
    }
    for (const fs::path& entry : entries(sources.sys_class_tty)) {
        std::error_code ec;
        if (!fs::exists(entry / "device", ec) || unconfigured_uart(entry)) continue;
        const fs::path dev = fs::path(sources.dev) / entry.filename();
        const fs::path canonical = fs::weakly_canonical(dev, ec).lexically_normal();
        // Both sides are compared in canonical, normalized form, so a tty already reached through
        // a link is not listed twice.
        if (behind_stable_names.count(canonical) != 0) continue;
        ports.push_back(dev.string());
    }
    return ports;
}

bool serial_port_present(const std::string& name) {
    // The colon test comes first, so any name holding ':' counts as present with no file lookup.
    if (name.find(':') != std::string::npos) return true;
    if (name.empty()) return false;
    std::error_code ec;
    return fs::exists(commport::device_path(name), ec);
}

}  // namespace platform
