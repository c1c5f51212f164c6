// What a receiver set to one baud rate decodes from bytes sent at another:
// the garbage a serial line shows when the two ends disagree. Pure.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

// The bytes a UART at readBaud (8 data bits, no parity, 1 stop bit, least
// significant bit first) takes from `sent`, sent back to back at sentBaud
// on a line that is idle (high) before and after. Each byte starts at a
// falling edge and is sampled in the middle of its bits; one with a
// framing error (a low stop bit) is kept, as most drivers hand it on.
// Equal rates give the bytes back unchanged.
std::vector<uint8_t> ReadAtRate(const std::vector<uint8_t>& sent, uint32_t sentBaud, uint32_t readBaud);

}  // namespace sim
