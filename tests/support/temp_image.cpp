/*
 * Puts an image's bytes both in memory and in a uniquely named file; an empty path means the file
 * could not be made or fully written.
 */
#include "support/temp_image.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "sim/sample_image.h"

Bytes ImagePattern(size_t size) {
  Bytes image(size);
  // The cast keeps the low 8 bits: index 37 gives 262, stored as 6.
  for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
  sim::StampVectorTable(image.data(), image.size());
  return image;
}

TempImage::TempImage(size_t size, const char* suffix) : TempImage(ImagePattern(size), suffix) {}

TempImage::TempImage(const Bytes& content, const char* suffix) : m_bytes(content) {
  const size_t size = content.size();
  std::string pattern = std::string("/tmp/lorvane-image-XXXXXX") + suffix;
  // The suffix length tells mkstemps where the X's end.
  const int fd = mkstemps(pattern.data(), static_cast<int>(std::strlen(suffix)));
  if (fd < 0) return;
  m_path = pattern;
  if (size > 0 && write(fd, m_bytes.data(), size) != static_cast<ssize_t>(size)) m_path.clear();
  close(fd);
}

TempImage::~TempImage() {
  if (!m_path.empty()) unlink(m_path.c_str());
}
