#pragma once
// The total-gas analyzer's port: a CommPort (serial line or TCP serial bridge) that also
// knows the analyzer's measurement block.

#include <cstdint>
#include <optional>

#include "platform/comm_port.h"
#include "summ/measurement_block.h"

class CommProtocols : public commport::CommPort {
public:
    // One measurement block's raw reading (m x 10^e). Nothing when the port is not open, the
    // line stayed quiet for its time-out, a read failed (a serial port then reopens itself, a
    // bridge reconnects at the next read) or the wait was cancelled. Stray bytes, cut blocks
    // and bad checksums are skipped on the way; a block begun and not finished is kept for
    // the next call.
    std::optional<std::int32_t> read_measurement();

    // Drops a block in hand; called whenever the port is (re)opened.
    void forget_partial() { scanner_.reset(); }
    const summ::BlockScanner& scanner() const { return scanner_; }

private:
    summ::BlockScanner scanner_;
};
