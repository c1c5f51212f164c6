// An image file for a download, in /tmp, removed again when the test ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Bytes that differ from their neighbours and from the erased state, and
// that open like firmware flashed at 0x08004000: an initial stack pointer
// into RAM (0x20005000) and an odd (Thumb) reset vector inside the image
// (0x08004009, or 0x08004001 for an image of 9 bytes or fewer), so the
// tool's image check takes them. An image shorter than 8 bytes holds no
// vector table and stays a plain pattern.
Bytes ImagePattern(size_t size);

class TempImage {
 public:
  explicit TempImage(size_t size, const char* suffix = ".bin");
  explicit TempImage(const Bytes& content, const char* suffix = ".bin");
  ~TempImage();
  TempImage(const TempImage&) = delete;
  TempImage& operator=(const TempImage&) = delete;

  const std::string& path() const { return m_path; }
  const Bytes& bytes() const { return m_bytes; }

 private:
  std::string m_path;
  Bytes m_bytes;
};
