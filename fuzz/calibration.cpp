// calibr.ini and the operator's .cal files (one format): loaded for eight gases, then every
// gas's concentration worked out from the loaded lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "calibration/etalon_storage.h"
#include "fuzz_file.h"
#include "settings/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::MemoryFile file;
    EtalonStorage store;
    store.gas_count_source = [] { return 8; };
    store.load(file.hold(data, size));
    for (int i = 0; i < store.line_count(); ++i)
        if (static_cast<int>(store.line(i).points.size()) != 8) std::abort();
    for (int g = 0; g < 8; ++g) (void)store.concentration(g, 1000.0 * g);
    lib::IniFile::take_damage_reports();
    return 0;
}
