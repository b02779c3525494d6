// The registration software's reply with named station values.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "station/station_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Only a crash counts. The body is parsed for a named value and for an empty name, then
    // lowercased, and every result is dropped.
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    (void)station::parse_station_reply(body, "сумм_газ");
    (void)station::parse_station_reply(body, "");
    (void)station::cp1251_lower(body);
    return 0;
}
