#include "sim/wrong_baud.h"

namespace sim {

namespace {
constexpr int kBitsAByte = 10;  // start, 8 data, stop

// The line's level during the sender's bit `index`: the bits of the bytes
// in order, idle high outside them.
bool Level(const std::vector<uint8_t>& sent, uint64_t index) {
  const uint64_t byte = index / kBitsAByte;
  if (byte >= sent.size()) return true;
  const int bit = static_cast<int>(index % kBitsAByte);
  if (bit == 0) return false;
  if (bit == kBitsAByte - 1) return true;
  return ((sent[byte] >> (bit - 1)) & 1) != 0;
}
}  // namespace

std::vector<uint8_t> ReadAtRate(const std::vector<uint8_t>& sent, uint32_t sentBaud, uint32_t readBaud) {
  std::vector<uint8_t> taken;
  if (sentBaud == 0 || readBaud == 0) return taken;
  // Times count in units of 1 / (2 * sentBaud * readBaud) s, so that the
  // sender's bit edges (2 * readBaud units apart) and the receiver's
  // mid-bit samples (odd multiples of sentBaud) are whole numbers.
  const uint64_t sentBit = 2ull * readBaud;
  const uint64_t readBit = 2ull * sentBaud;
  const uint64_t end = sent.size() * kBitsAByte;
  auto levelAt = [&](uint64_t t) { return Level(sent, t / sentBit); };
  // The receiver looks for a high-to-low change at a bit edge of the sender
  // after `from`, the moment its last byte's stop bit was sampled.
  uint64_t from = 0;
  for (uint64_t edge = 0; edge < end; ++edge) {
    const uint64_t t = edge * sentBit;
    if (!taken.empty() && t <= from) continue;
    const bool before = edge == 0 || Level(sent, edge - 1);
    if (!before || Level(sent, edge)) continue;
    uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (levelAt(t + readBit * static_cast<uint64_t>(bit + 1) + readBit / 2)) value |= static_cast<uint8_t>(1u << bit);
    }
    taken.push_back(value);
    from = t + readBit * 9 + readBit / 2;
  }
  return taken;
}

}  // namespace sim
