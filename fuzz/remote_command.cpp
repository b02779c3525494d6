// A message in the station's command mailslot.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "station/remote_control.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Any bytes must decode to a command from 1 to 3, or the run aborts.
    const RemoteMessage m =
        decode_remote_message(std::string_view(reinterpret_cast<const char*>(data), size));
    if (m.command < 1 || m.command > 3) std::abort();
    return 0;
}
