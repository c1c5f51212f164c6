// What a unit with --fake-answer puts ahead of its real answer: something a
// host could take for the answer it waits for.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/framing.h"

namespace sim {

// 55 AA 00 (noise, then a start byte with the length 0 that no answer has),
// then a whole answer to the request (its code and sequence bit, a good
// check byte) with an innocent payload: status 0 for an erase or a write,
// as many 0x00 bytes as a read asks for, nothing for the others.
std::vector<uint8_t> FakeAnswerBytes(const Request& request);

}  // namespace sim
