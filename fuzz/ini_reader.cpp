// The settings file reader: any bytes as a settings file, then every read the program makes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_file.h"
#include "settings/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::MemoryFile file;
    const lib::IniFile ini(file.hold(data, size));
    // Each read looks the key up from the top: a few per section show the lookups work
    // without making the run quadratic in the input.
    int sections = 0;
    for (const std::string& section : ini.read_sections()) {
        if (++sections > 8) break;
        int keys = 0;
        for (const auto& [key, value] : ini.read_section_values(section)) {
            if (++keys > 8) break;
            (void)ini.read_integer(section, key, 0);
            (void)ini.read_bool(section, key, false);
            if (!ini.value_exists(section, key)) std::abort();
        }
        if (!ini.section_exists(section)) std::abort();
    }
    lib::IniFile::take_damage_reports();
    return 0;
}
