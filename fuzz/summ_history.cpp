// The total-gas history "gsumm.dat" and the separate analyzer's "MMV" blocks as a line
// delivers them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "summ/measurement_block.h"
#include "summ/summ_history.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    SummHistory h;
    // Only a successful decode is checked: it holds at most max_points, and encoding it again
    // never gives more bytes than it was read from.
    if (h.decode(bytes) == SummHistory::LoadResult::loaded) {
        if (h.point_count() > SummHistory::max_points) std::abort();
        if (h.encode().size() > bytes.size()) std::abort();
    }
    summ::BlockScanner scanner;
    std::size_t blocks = 0;
    // The piece sizes cycle 1 to 29, so blocks are cut across every boundary.
    for (std::size_t at = 0, step = 1; at < size; at += step, step = step % 29 + 1) {
        const std::size_t n = std::min(step, size - at);
        scanner.feed(std::span<const std::uint8_t>(data + at, n), [&](std::int32_t) { ++blocks; });
    }
    // The blocks found cannot take up more bytes than were fed.
    if (blocks * summ::block_size > size) std::abort();
    return 0;
}
