// The settings file reader: any bytes as a settings file, then every read the program makes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_file.h"
#include "settings/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::MemoryFile file;
    const lib::IniFile ini(file.hold(data, size));
    for (const std::string& section : ini.read_sections()) {
        for (const auto& [key, value] : ini.read_section_values(section)) {
            (void)ini.read_integer(section, key, 0);
            (void)ini.read_bool(section, key, false);
            if (!ini.value_exists(section, key)) std::abort();
        }
        if (!ini.section_exists(section)) std::abort();
    }
    lib::IniFile::take_damage_reports();
    return 0;
}
