/*
 * Joins fixed noise and a well-formed answer, encoded for the same request with a payload chosen
 * by its command code.
 */
#include "sim/fake_answer.h"

#include "sim/bootloader.h"

namespace sim {

namespace {
const std::vector<uint8_t> kNoise = {0x55, kStartByte, 0x00};

std::vector<uint8_t> InnocentPayload(const Request& request) {
  switch (request.Code()) {
    case kCmdErase:
    case kCmdWrite:
    case kCmdWriteBytes:
      return {kStatusOk};
    case kCmdRead: {
      // The count follows the 4-byte address; a payload of another size, or a count above
      // kMaxAnswerPayload, yields no data bytes.
      const size_t count = request.payload.size() == 5 ? request.payload[4] : 0;
      return std::vector<uint8_t>(count <= kMaxAnswerPayload ? count : 0, 0x00);
    }
    default:
      return {};
  }
}
}  // namespace

std::vector<uint8_t> FakeAnswerBytes(const Request& request) {
  std::vector<uint8_t> bytes = kNoise;
  const std::vector<uint8_t> fake = EncodeAnswer(request, InnocentPayload(request));
  bytes.insert(bytes.end(), fake.begin(), fake.end());
  return bytes;
}

}  // namespace sim
