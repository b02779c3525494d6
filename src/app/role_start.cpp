#include "app/role_start.h"

namespace app {

MarkersFound find_markers(const std::string& runtime_folder) {
    using platform::RoleMarker;
    return {RoleMarker::exists(runtime_folder, main_marker_name),
            RoleMarker::exists(runtime_folder, slave_marker_name),
            RoleMarker::exists(runtime_folder, inlet_marker_name)};
}

RoleStart start_in_role(std::string_view command_line, const std::string& runtime_folder) {
    RoleStart start;
    const RoleSwitches switches = parse_role_switches(command_line);
    const MarkersFound markers =
        switches.no_coordination ? MarkersFound{} : find_markers(runtime_folder);
    start.decision = decide_role(switches, markers);
    if (start.decision.outcome == RoleOutcome::run && start.decision.marker != nullptr) {
        start.marker = platform::RoleMarker::acquire(runtime_folder, start.decision.marker);
        if (!start.marker.held()) {
            start.decision.outcome = RoleOutcome::exit_silently;
            start.decision.partner = PartnerHandle::none;
        }
    }
    return start;
}

}  // namespace app
