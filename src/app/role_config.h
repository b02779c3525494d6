#pragma once

#include <cstdint>
#include <string>

#include "app/instance_role.h"

class Configuration;

namespace app {

// The handle an instance published in its settings file (section "MainForm", key "Handle"):
// 0 when the file is missing, unreadable or holds no usable number.
std::int64_t read_published_handle(const std::string& settings_path);

// Stores the role in the configuration's runtime fields: `inlet_role`, and the partner's
// handle read from the partner's settings file (`slave_window_handle` in a main instance that
// found its slave running, `master_window_handle` in a slave).
void apply_role(const RoleDecision& decision, const std::string& program_folder,
                Configuration& config);

}  // namespace app
