// The wire format of the reader device channel, as pure functions over byte
// spans: request frames built into a caller's buffer, answer frames found in
// received bytes. Nothing here keeps state; any thread may call it.
//
// Request: AA, payload length + 1, code byte (request code | sequence bit),
// payload, XOR over the code byte and the payload.
// Answer:  AA, m (low 7 bits), m counted bytes (answer code, m - 1 payload
// bytes), XOR over the m counted bytes.
//
// The link's own results live in link/link_results.h.
#pragma once

#include <cstdint>

constexpr uint8_t kFrameStart = 0xAA;
constexpr uint8_t kSeqBit = 0x80;  // alternates between requests, in the code byte
constexpr int32_t kMaxPayload = 128;
// Start, length, code and check byte around a request's payload.
constexpr int32_t kRequestOverhead = 4;

// Results of parsing the received bytes (ParseFrame, FindAnswer).
constexpr int32_t kParseOk = 0;           // an answer with a correct check byte
constexpr int32_t kParseTooShort = -1;    // fewer than 4 bytes: no answer can be judged
constexpr int32_t kParseNoStart = -2;     // no start byte with room for a frame behind it
constexpr int32_t kParseIncomplete = -3;  // a frame has begun; the rest has not come
constexpr int32_t kParseDamaged = -4;     // a whole frame, but a wrong check byte or no code

struct ByteSpan {
  const uint8_t* data;
  int32_t size;
};

struct MutableByteSpan {
  uint8_t* data;
  int32_t size;
};

// Writes the request frame for codeByte (the request code with the sequence
// bit already applied) and payload to the front of out; returns its length.
// Returns 0 and writes nothing for a payload over kMaxPayload, a null
// payload with a length, or an out too small for the frame.
int32_t EncodeRequest(uint8_t codeByte, ByteSpan payload, MutableByteSpan out);

// The first answer frame in received bytes, as FindAnswer sees it.
struct AnswerScan {
  int32_t result;  // one of kParse*
  // Position of the start byte; -1 when none was found.
  int32_t start;
  // Leading bytes that can no longer become part of a later answer: the
  // bytes skipped ahead of the start byte, plus the frame once it is whole
  // (damaged or not).
  int32_t settled;
  // With kParseOk: the answer code and the payload (pointing into the
  // received bytes); otherwise 0 and empty.
  uint8_t code;
  ByteSpan payload;
};

// Looks for the first answer frame in received. Only the first start byte
// with room behind it counts: a damaged or unfinished frame there hides any
// good one behind it. A size below 4 (or negative) gives kParseTooShort.
AnswerScan FindAnswer(ByteSpan received);

// What the bytes left around a taken answer frame are, by the rule that
// only a start byte can begin a frame: noise (any byte but AA) is stray;
// a whole copy of the answer taken is a twin; from the first start byte
// that begins no twin on, every byte is other (an answer's part, another
// answer, a damaged frame: what may hide a wrong byte).
struct Leftovers {
  int32_t stray = 0;
  int32_t twins = 0;
  int32_t other = 0;
};
Leftovers SortLeftovers(ByteSpan bytes, ByteSpan answer);
