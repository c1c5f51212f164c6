// An image file for a download, in /tmp, removed again when the test ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Bytes that differ from their neighbours and from the erased state.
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
