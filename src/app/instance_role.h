#pragma once

#include <string>
#include <string_view>

namespace app {

// Names of the markers of the three roles (each role runs at most once per user).
inline constexpr const char* main_marker_name = "MasterTavro_Is_Started";
inline constexpr const char* inlet_marker_name = "MasterOutTavro_Is_Started";
inline constexpr const char* slave_marker_name = "SlaveTavro_Is_Started";

inline constexpr const char* slave_without_main_caption = "  Программа для ведомого хроматографа";
inline constexpr const char* slave_without_main_text =
    "Чтобы запустить программу для ведомого хроматографа нужно запустить сначала основной "
    "хроматограф.";

// The role switches, found anywhere in the command-line text: a plain substring test, so any
// argument holding the two characters switches them on.
struct RoleSwitches {
    bool no_coordination = false;  // "-d"
    bool slave = false;            // "-s"
    bool inlet = false;            // "-o"
};
RoleSwitches parse_role_switches(std::string_view command_line);

// Which role markers a live process holds at start-up.
struct MarkersFound {
    bool main = false;
    bool slave = false;
    bool inlet = false;
};

enum class InstanceRole { main, slave, inlet, uncoordinated };

enum class RoleOutcome {
    run,                   // start in `role`
    exit_silently,         // the role already runs: end at once, status 0, no message
    exit_slave_needs_main  // tell the operator that the main instance must run first, then end
};

enum class PartnerHandle {
    none,
    slave_of_main,  // main instance: read the running slave's handle
    main_of_slave   // slave instance: read the main instance's handle
};

struct RoleDecision {
    RoleOutcome outcome = RoleOutcome::exit_silently;
    InstanceRole role = InstanceRole::main;
    bool inlet_role = false;  // from "-o" in every case, also with "-d"
    PartnerHandle partner = PartnerHandle::none;
    const char* marker = nullptr;  // the marker to hold while running, if any
};

// The start-up decision over the switches and the markers found.
RoleDecision decide_role(const RoleSwitches& switches, const MarkersFound& markers);
inline RoleDecision decide_role(std::string_view command_line, const MarkersFound& markers) {
    return decide_role(parse_role_switches(command_line), markers);
}

// The settings file that publishes the partner's handle. The slave lives in the subfolder
// "slave" of the main instance's folder. A slave installed elsewhere reads its own folder
// (the path then holds a doubled '/', which the file system takes as one).
std::string partner_settings_path(PartnerHandle partner, const std::string& program_folder);

const char* role_name(InstanceRole role);

}  // namespace app
