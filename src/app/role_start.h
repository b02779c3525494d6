#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "app/instance_role.h"
#include "platform/role_marker.h"

namespace app {

// The outcome of the start-up decision on this machine: the decision and, when the instance
// runs in a coordinated role, the marker it holds until the process ends.
struct RoleStart {
    RoleDecision decision;
    platform::RoleMarker marker;
};

// Looks at the markers in the runtime folder, decides the role and takes its marker. With
// "-d" nothing in the folder is touched. Two instances of one role starting at the same moment
// may both find no marker; the one that loses the race to take it ends silently, like a
// second copy started later.
RoleStart start_in_role(std::string_view command_line, const std::string& runtime_folder);

MarkersFound find_markers(const std::string& runtime_folder);

// The start of every instance, window or not: finds the runtime folder (left empty, with a
// word on `errors`, when there is none) and decides the role in it. Without the folder no
// marker can be seen or held, so the decision is made as if none were held.
RoleStart start_instance(std::string_view command_line, std::string& runtime, std::ostream& errors);

}  // namespace app
