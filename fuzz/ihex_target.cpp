// Any bytes to the Intel HEX reader, checked against what it promises: an
// accepted image is not empty and stays within the limit; a refusal leaves
// the image empty and names a reason and a line inside the file. An
// accepted image, written out again as plain records, reads back the same.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/targets.h"
#include "util/ihex.h"

namespace fuzz {

namespace {
constexpr uint32_t kStart = 0x08004000;
constexpr uint32_t kMax = 64 * 1024;
constexpr size_t kRecordBytes = 16;

void AppendRecord(uint8_t type, uint16_t offset, const uint8_t* bytes, size_t count, std::string* text) {
  std::vector<uint8_t> record = {static_cast<uint8_t>(count), static_cast<uint8_t>(offset >> 8),
                                 static_cast<uint8_t>(offset), type};
  record.insert(record.end(), bytes, bytes + count);
  unsigned sum = 0;
  for (uint8_t b : record) sum += b;
  record.push_back(static_cast<uint8_t>(0x100 - (sum & 0xFF)));
  char hex[3];
  *text += ':';
  for (uint8_t b : record) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    *text += hex;
  }
  *text += '\n';
}

std::string WriteOut(const std::vector<uint8_t>& image) {
  std::string text;
  uint32_t upper = 0xFFFFFFFF;
  for (size_t at = 0; at < image.size(); at += kRecordBytes) {
    const uint32_t addr = kStart + static_cast<uint32_t>(at);
    if (addr >> 16 != upper) {
      upper = addr >> 16;
      const uint8_t value[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
      AppendRecord(0x04, 0, value, 2, &text);
    }
    // Records never cross a 64 KiB segment: the start is 16-byte aligned.
    AppendRecord(0x00, static_cast<uint16_t>(addr), image.data() + at, std::min(kRecordBytes, image.size() - at), &text);
  }
  AppendRecord(0x01, 0, nullptr, 0, &text);
  return text;
}
}  // namespace

int IhexFile(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image;
  IhexError error;
  const char* text = size == 0 ? "" : reinterpret_cast<const char*>(data);
  if (IhexToImage(text, size, kStart, kMax, &image, &error)) {
    FUZZ_CHECK(!image.empty(), "an accepted file gave an empty image");
    FUZZ_CHECK(image.size() <= kMax, "an accepted image is over the limit");
    const std::string again = WriteOut(image);
    std::vector<uint8_t> reread;
    FUZZ_CHECK(IhexToImage(again.data(), again.size(), kStart, kMax, &reread, &error), "an image written out again is refused");
    FUZZ_CHECK(reread == image, "an image written out again reads back different");
  } else {
    size_t lines = 1;
    for (size_t i = 0; i < size; ++i) lines += data[i] == '\n';
    FUZZ_CHECK(image.empty(), "a refused file left bytes in the image");
    FUZZ_CHECK(!error.reason.empty(), "a refusal without a reason");
    // Line 0 only for an empty file, which has no line to name.
    const int32_t first = size == 0 ? 0 : 1;
    FUZZ_CHECK(error.line >= first && size_t(error.line) <= lines, "a refusal names a line outside the file");
  }
  return 0;
}

}  // namespace fuzz
