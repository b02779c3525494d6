/*
 * Decides at start-up which role this instance takes and claims that role's marker in the runtime
 * folder. start_instance finds the folder. start_in_role then passes the markers found and the
 * command-line switches to decide_role, and takes the chosen marker. Without a folder the decision
 * is made as if no marker were held.
 */
#include "app/role_start.h"

#include <exception>

#include "platform/folders.h"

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
        // Another instance took the marker between the check and the acquire, so this one ends
        // silently and has no partner handle to read.
        if (!start.marker.held()) {
            start.decision.outcome = RoleOutcome::exit_silently;
            start.decision.partner = PartnerHandle::none;
        }
    }
    return start;
}

RoleStart start_instance(std::string_view command_line, std::string& runtime,
                         std::ostream& errors) {
    runtime.clear();
    try {
        runtime = platform::runtime_folder();
    } catch (const std::exception& e) {
        errors << "tavro: " << e.what() << ": запуск без согласования ролей экземпляров\n";
    }
    if (!runtime.empty()) return start_in_role(command_line, runtime);
    RoleStart start;
    start.decision = decide_role(parse_role_switches(command_line), MarkersFound{});
    // With no runtime folder a marker cannot be held, so none is named.
    start.decision.marker = nullptr;
    return start;
}

}  // namespace app
