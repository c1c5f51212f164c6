// One function per fuzz target, each taking arbitrary bytes. libFuzzer calls
// them through fuzz/entry.cpp; the test suite replays the stored corpora
// and every input that once broke a property through the same functions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The hexadecimal text parsers against a model of their documented rules.
int HexText(const uint8_t* data, size_t size);
// The simulated unit's request handling: bytes as a host would send them,
// cut into pieces and paused at points the input chooses.
int SimUnit(const uint8_t* data, size_t size);
// The reader device channel's frame codec: answers among received bytes,
// the receive buffer's append and discard, built frames read back.
int AnswerFrame(const uint8_t* data, size_t size);
// The Intel HEX reader over any file contents.
int IhexFile(const uint8_t* data, size_t size);

}  // namespace fuzz
