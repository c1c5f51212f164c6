#include "codec/frame_codec.h"

#include <cstring>

#include "util/pack.h"

namespace {
constexpr uint8_t kAnsLenMask = 0x7F;
// Start byte, length byte and check byte around an answer's m counted bytes.
constexpr int32_t kAnsOverhead = 3;
// The shortest held run that can be judged: start, length, code and check.
constexpr int32_t kAnsShortest = 4;
}  // namespace

int32_t EncodeRequest(uint8_t codeByte, ByteSpan payload, MutableByteSpan out) {
  if (payload.size < 0 || payload.size > kMaxPayload) return 0;
  if (payload.data == nullptr && payload.size > 0) return 0;
  const int32_t frameSize = payload.size + kRequestOverhead;
  if (out.data == nullptr || out.size < frameSize) return 0;
  out.data[0] = kFrameStart;
  out.data[1] = static_cast<uint8_t>(payload.size + 1);
  out.data[2] = codeByte;
  if (payload.size > 0) std::memcpy(out.data + 3, payload.data, static_cast<size_t>(payload.size));
  out.data[3 + payload.size] = XorSum(out.data + 2, static_cast<uint16_t>(payload.size + 1));
  return frameSize;
}

AnswerScan FindAnswer(ByteSpan received) {
  AnswerScan scan{kParseTooShort, -1, 0, 0, ByteSpan{nullptr, 0}};
  const int32_t count = received.size;
  const uint8_t* bytes = received.data;
  if (count < kAnsShortest || bytes == nullptr) return scan;
  // The last two positions cannot start a frame yet: a start byte there
  // needs its length byte and one more byte before it can be judged.
  int32_t i = 0;
  while (count - i >= kAnsOverhead && bytes[i] != kFrameStart) ++i;
  scan.settled = i;
  scan.result = kParseNoStart;
  if (count - i < kAnsOverhead) return scan;
  scan.start = i;
  scan.result = kParseIncomplete;
  const int32_t m = bytes[i + 1] & kAnsLenMask;
  if (count - i < m + kAnsOverhead) return scan;
  scan.settled = i + m + kAnsOverhead;
  scan.result = kParseDamaged;
  // A zero length leaves no answer code; such a frame is no answer at all.
  if (m == 0) return scan;
  if (XorSum(bytes + i + 2, static_cast<uint16_t>(m)) != bytes[i + 2 + m]) return scan;
  scan.result = kParseOk;
  scan.code = bytes[i + 2];
  scan.payload = ByteSpan{bytes + i + 3, m - 1};
  return scan;
}

Leftovers SortLeftovers(ByteSpan bytes, ByteSpan answer) {
  Leftovers sorted;
  if (bytes.data == nullptr || bytes.size <= 0) return sorted;
  for (int32_t i = 0; i < bytes.size;) {
    if (bytes.data[i] != kFrameStart) {
      ++sorted.stray;
      ++i;
      continue;
    }
    const bool twin = answer.data != nullptr && answer.size > 0 && bytes.size - i >= answer.size &&
                      std::memcmp(bytes.data + i, answer.data, static_cast<size_t>(answer.size)) == 0;
    if (!twin) {
      sorted.other = bytes.size - i;
      break;
    }
    ++sorted.twins;
    i += answer.size;
  }
  return sorted;
}
