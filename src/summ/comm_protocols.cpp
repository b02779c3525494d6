#include "summ/comm_protocols.h"

#include <array>

std::optional<std::int32_t> CommProtocols::read_measurement() {
    if (!is_open()) return std::nullopt;
    std::array<std::uint8_t, summ::block_size> buffer{};
    // A line that streams nothing but noise still hands control back now and then, so the
    // reader sees a request to stop, to reconnect or to let the port go.
    std::size_t budget = 16 * summ::block_size;
    for (;;) {
        std::optional<std::int32_t> result;
        // Only what completes the block in hand is asked for, so a reading is passed on as
        // soon as its last byte arrives and never waits for the block after it.
        const std::size_t n = scanner_.wanted();
        std::size_t count = 0;
        const bool ok = read(buffer.data(), n, count);
        scanner_.feed(std::span<const std::uint8_t>(buffer.data(), count), [&](std::int32_t raw) {
            // Several blocks at once (a backlog): the newest counts.
            result = raw;
        });
        if (result) return result;
        if (!ok || count < n || count >= budget) return std::nullopt;
        budget -= count;
    }
}
