/*
 * Builds answer frames and cuts requests out of a buffer of received bytes. A byte stays in
 * pending_ until it is handed out as stray or leaves with a frame that passed the length and check
 * tests.
 */
#include "sim/framing.h"

namespace sim {

uint8_t XorOf(const uint8_t* data, size_t count) {
  uint8_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum ^= data[i];
  return sum;
}

std::vector<uint8_t> EncodeAnswer(const Request& request, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> frame;
  frame.reserve(payload.size() + 4);
  frame.push_back(kStartByte);
  frame.push_back(static_cast<uint8_t>(payload.size() + 1));
  frame.push_back(static_cast<uint8_t>(request.Code() | kAnswerBit | request.Seq()));
  frame.insert(frame.end(), payload.begin(), payload.end());
  // Example: code 0x30 with the sequence bit set and payload 00 gives AA 02 F0 00 F0.
  frame.push_back(XorOf(frame.data() + 2, payload.size() + 1));
  return frame;
}

void RequestParser::DropFront(size_t count, std::vector<uint8_t>* stray) {
  stray->insert(stray->end(), pending_.begin(), pending_.begin() + count);
  pending_.erase(pending_.begin(), pending_.begin() + count);
}

// Only one byte goes; the following Next() call looks for another start byte in what is left.
void RequestParser::DropStart(std::vector<uint8_t>* stray) {
  if (!pending_.empty()) DropFront(1, stray);
}

RequestParser::Event RequestParser::Next(Request* out, std::vector<uint8_t>* stray) {
  size_t start = 0;
  while (start < pending_.size() && pending_[start] != kStartByte) ++start;
  DropFront(start, stray);
  if (pending_.size() < 2) return Event::kNone;

  const size_t len = pending_[1];
  // Tested before waiting for the rest, so an impossible length never holds up the stream.
  if (len == 0 || len > kMaxRequestPayload + 1) {
    DropFront(1, stray);
    return Event::kBadLength;
  }
  // Start, length and check byte add 3: AA 01 31 31 has len 1, total 4 and its check byte at index
  // 3.
  const size_t total = len + 3;
  if (pending_.size() < total) return Event::kNone;
  if (XorOf(pending_.data() + 2, len) != pending_[2 + len]) {
    DropFront(1, stray);
    return Event::kBadCheck;
  }
  out->commandByte = pending_[2];
  out->payload.assign(pending_.begin() + 3, pending_.begin() + 2 + len);
  pending_.erase(pending_.begin(), pending_.begin() + total);
  return Event::kFrame;
}

}  // namespace sim
