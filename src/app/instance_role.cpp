/*
 * Decides the role this process takes from its command-line switches and the markers of instances
 * already running, and maps a partner handle to that partner's settings file. Where decide_role
 * returns without setting an outcome, the decision keeps RoleDecision's defaults.
 */
#include "app/instance_role.h"

namespace app {

namespace {
constexpr const char* settings_file_name = "хроматограф.ini";
}

RoleSwitches parse_role_switches(std::string_view command_line) {
    // This is a plain substring search, so any word containing "-d", "-s" or "-o", such as a path
    // like /tmp/x-old, sets that switch.
    const auto has = [&](std::string_view s) {
        return command_line.find(s) != std::string_view::npos;
    };
    return {has("-d"), has("-s"), has("-o")};
}

RoleDecision decide_role(const RoleSwitches& switches, const MarkersFound& markers) {
    RoleDecision d;
    d.inlet_role = switches.inlet;
    if (switches.no_coordination) {
        d.outcome = RoleOutcome::run;
        d.role = InstanceRole::uncoordinated;
        return d;
    }
    if (switches.inlet) {
        // The inlet instance runs beside the other two; "-o" wins over "-s".
        if (markers.inlet) return d;
        d.outcome = RoleOutcome::run;
        d.role = InstanceRole::inlet;
        d.marker = inlet_marker_name;
        return d;
    }
    // With no main running, "-s" alone cannot run: it exits silently if a slave already runs, else
    // it reports that it needs a main. Otherwise this process becomes main and takes a handle to a
    // slave whose marker it found.
    if (!markers.main) {
        if (switches.slave) {
            d.outcome =
                markers.slave ? RoleOutcome::exit_silently : RoleOutcome::exit_slave_needs_main;
            return d;
        }
        d.outcome = RoleOutcome::run;
        d.role = InstanceRole::main;
        d.marker = main_marker_name;
        if (markers.slave) d.partner = PartnerHandle::slave_of_main;
        return d;
    }
    // A main instance runs: only a slave may join it.
    if (!switches.slave || markers.slave) return d;
    d.outcome = RoleOutcome::run;
    d.role = InstanceRole::slave;
    d.marker = slave_marker_name;
    d.partner = PartnerHandle::main_of_slave;
    return d;
}

std::string partner_settings_path(PartnerHandle partner, const std::string& program_folder) {
    switch (partner) {
        case PartnerHandle::none:
            return {};
        case PartnerHandle::slave_of_main:
            return program_folder + "slave/" + settings_file_name;
        case PartnerHandle::main_of_slave: {
            std::string folder = program_folder;
            // The path is cut at the first "/slave": /opt/st/slave/ gives /opt/st, and the file
            // name is appended after a slash.
            const auto at = folder.find("/slave");
            if (at != std::string::npos) folder.erase(at);
            return folder + "/" + settings_file_name;
        }
    }
    // This is reached only for a value outside the enumerators.
    return {};
}

const char* role_name(InstanceRole role) {
    switch (role) {
        case InstanceRole::main:
            return "основной";
        case InstanceRole::slave:
            return "ведомый";
        case InstanceRole::inlet:
            return "на входе";
        case InstanceRole::uncoordinated:
            return "без согласования";
    }
    return "";
}

}  // namespace app
