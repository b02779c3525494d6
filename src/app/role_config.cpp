/*
 * Turns a role decision into configuration. read_published_handle reads a partner's process id
 * from its settings file, and apply_role stores the inlet flag and, when there is a partner, that
 * handle in the matching runtime field.
 */
#include "app/role_config.h"

#include "settings/configuration.h"
#include "settings/ini_file.h"

namespace app {

std::int64_t read_published_handle(const std::string& settings_path) {
    const lib::IniFile ini(settings_path);
    const int handle = ini.read_integer("MainForm", "Handle", 0);
    // Handles are process ids: anything below 1 names nobody.
    return handle > 0 ? handle : 0;
}

void apply_role(const RoleDecision& decision, const std::string& program_folder,
                Configuration& config) {
    config.inlet_role = decision.inlet_role;
    // Both handles are cleared first, so a role with no partner, or a missing file, leaves 0
    // rather than a handle from before.
    config.master_window_handle = 0;
    config.slave_window_handle = 0;
    const std::string path = partner_settings_path(decision.partner, program_folder);
    switch (decision.partner) {
        case PartnerHandle::none:
            break;
        case PartnerHandle::slave_of_main:
            config.slave_window_handle = read_published_handle(path);
            break;
        case PartnerHandle::main_of_slave:
            config.master_window_handle = read_published_handle(path);
            break;
    }
}

}  // namespace app
