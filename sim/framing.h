// The unit's side of the wire format: request frames in, answer frames out.
// Written apart from the tool's codec on purpose, so that a mistake in one
// shows up as a disagreement with the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

constexpr uint8_t kStartByte = 0xAA;
constexpr size_t kMaxRequestPayload = 128;
constexpr size_t kMaxAnswerPayload = 126;  // the answer's length byte holds payload + 1 in 7 bits
constexpr uint8_t kSeqBit = 0x80;
constexpr uint8_t kAnswerBit = 0x40;

uint8_t XorOf(const uint8_t* data, size_t count);

struct Request {
  uint8_t commandByte = 0;  // code OR sequence bit
  std::vector<uint8_t> payload;

  uint8_t Code() const { return commandByte & 0x7F; }
  uint8_t Seq() const { return commandByte & kSeqBit; }
};

// AA, payload + 1, code | 0x40 | sequence bit of the request, payload, XOR
// over the code byte and the payload. The payload must fit kMaxAnswerPayload.
std::vector<uint8_t> EncodeAnswer(const Request& request, const std::vector<uint8_t>& payload);

// Cuts request frames out of a byte stream. Bytes ahead of a start byte are
// handed back as stray; a start byte whose frame cannot be valid (a length
// byte of 0 or over 129, a wrong check byte) is dropped alone so that a real
// frame starting inside it is still found.
class RequestParser {
 public:
  enum class Event { kNone, kFrame, kBadCheck, kBadLength };

  void Push(uint8_t byte) { pending_.push_back(byte); }
  // Call until it gives kNone. Stray bytes are appended to *stray.
  Event Next(Request* out, std::vector<uint8_t>* stray);
  // A frame that has stopped arriving: give up its start byte and resync.
  void DropStart(std::vector<uint8_t>* stray);
  bool HasPending() const { return !pending_.empty(); }
  void Clear() { pending_.clear(); }

 private:
  void DropFront(size_t count, std::vector<uint8_t>* stray);

  std::vector<uint8_t> pending_;  // never more than one frame: drained after every byte
};

}  // namespace sim
