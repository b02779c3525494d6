// The history file "tavro2.history": any bytes give at most 24 whole views.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "processing/gaz_options.h"
#include "records/history.h"
#include "settings/configuration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // These are static, so they are built once and shared by every input.
    static Configuration config;
    static GazOptions gases;
    History h(nullptr, gases, config);
    h.from_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
    // At most max_views views may be loaded, and each must be full: its capacity equals its point
    // count.
    if (h.count() > History::max_views) std::abort();
    for (int i = 0; i < h.count(); ++i)
        if (h.view(i).capacity() != h.view(i).point_count()) std::abort();
    return 0;
}
