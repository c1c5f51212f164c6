// Feeds any bytes to the Intel HEX reader and checks what it promises: an
// accepted image starts with a data byte, stays within the limit, and a
// refusal leaves the image empty with a line inside the file.
#include <cstdlib>

#include "util/ihex.h"

namespace {
constexpr uint32_t kStart = 0x08004000;
constexpr uint32_t kMax = 64 * 1024;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image;
  IhexError error;
  const char* text = reinterpret_cast<const char*>(data);
  if (IhexToImage(text, size, kStart, kMax, &image, &error)) {
    if (image.empty() || image.size() > kMax) std::abort();
  } else {
    size_t lines = 1;
    for (size_t i = 0; i < size; ++i) lines += data[i] == '\n';
    if (!image.empty() || error.reason.empty() || error.line < 0 || size_t(error.line) > lines) std::abort();
  }
  return 0;
}
