#include "support/temp_image.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr uint32_t kPatternStackPointer = 0x20005000;
constexpr uint32_t kPatternImageStart = 0x08004000;

void PutWord(Bytes& image, size_t at, uint32_t word) {
  for (size_t i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(word >> (8 * i));
}

}  // namespace

Bytes ImagePattern(size_t size) {
  Bytes image(size);
  for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
  if (size < 8) return image;
  PutWord(image, 0, kPatternStackPointer);
  // The reset handler's first byte must lie inside the image; past the two
  // vectors where there is room, so a tool that jumped there would not run
  // the table itself.
  const uint32_t resetOffset = size > 9 ? 8 : 0;
  PutWord(image, 4, (kPatternImageStart + resetOffset) | 1u);
  return image;
}

TempImage::TempImage(size_t size, const char* suffix) : TempImage(ImagePattern(size), suffix) {}

TempImage::TempImage(const Bytes& content, const char* suffix) : m_bytes(content) {
  const size_t size = content.size();
  std::string pattern = std::string("/tmp/lorvane-image-XXXXXX") + suffix;
  const int fd = mkstemps(pattern.data(), static_cast<int>(std::strlen(suffix)));
  if (fd < 0) return;
  m_path = pattern;
  if (size > 0 && write(fd, m_bytes.data(), size) != static_cast<ssize_t>(size)) m_path.clear();
  close(fd);
}

TempImage::~TempImage() {
  if (!m_path.empty()) unlink(m_path.c_str());
}
