#include "sim/sample_image.h"

#include "sim/flash.h"

namespace sim {

void StampVectorTable(uint8_t* image, size_t size) {
  constexpr uint32_t kStack = 0x20005000;
  constexpr size_t kVectorBytes = 8;
  if (size < kVectorBytes) return;
  // Past the two vectors where there is room, so that a reset handler there
  // would not run the table itself.
  const uint32_t resetOffset = size > kVectorBytes + 1 ? static_cast<uint32_t>(kVectorBytes) : 0;
  const uint32_t words[2] = {kStack, (kAppStart + resetOffset) | 1u};
  for (size_t w = 0; w < 2; ++w) {
    for (size_t i = 0; i < 4; ++i) image[4 * w + i] = static_cast<uint8_t>(words[w] >> (8 * i));
  }
}

}  // namespace sim
