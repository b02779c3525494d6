/*
 * Saves and restores a FormPlacement under one ini section as five integer keys. The save batches
 * its writes in one UpdateScope, so the file is written once when the scope closes.
 */
#include "settings/form_placement.h"

#include "settings/ini_file.h"

namespace lib {

bool save_form_placement(const FormPlacement& p, const std::string& section, IniFile& ini) {
    // A failure counter is compared because each write inside the scope returns true. The actual
    // disk write happens in the scope's destructor, whose result is not returned.
    const unsigned failures = ini.failure_count();
    {
        IniFile::UpdateScope scope(ini);
        ini.write_integer(section, "top", p.top);
        ini.write_integer(section, "left", p.left);
        ini.write_integer(section, "width", p.width);
        ini.write_integer(section, "height", p.height);
        ini.write_integer(section, "state", p.state);
    }
    return ini.failure_count() == failures;
}

void restore_form_placement(FormPlacement& p, const std::string& section, IniFile& ini) {
    // Each member is its own default, so a missing or unparsable key leaves it as it was.
    p.top = ini.read_integer(section, "top", p.top);
    p.left = ini.read_integer(section, "left", p.left);
    p.width = ini.read_integer(section, "width", p.width);
    p.height = ini.read_integer(section, "height", p.height);
    p.state = ini.read_integer(section, "state", p.state);
}

}  // namespace lib
