// Made-up images (of tests, benchmarks and demos) that open like firmware
// for the unit, so that the tool's image check takes them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

// Writes into an image of at least 8 bytes the stack pointer 0x20005000 and
// a reset vector to the image's ninth byte at kAppStart (its first, for an
// image of 9 bytes or fewer). A shorter image is left as it is.
void StampVectorTable(uint8_t* image, size_t size);

}  // namespace sim
