// What the window shows of an image when it is chosen, and what it refuses
// at once: the checks the download would make later, made before anything
// is sent, so the operator learns of a wrong file while choosing it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Raw images: the Windows file dialog lists FW.BIN under "*.bin", since
// file names there ignore case, so the extension is compared without it.
bool HasBinExtension(const std::string& path);

struct ImageIdentity {
  bool ok = false;       // the download would take it
  const char* refusal = nullptr;  // the status text when not ok
  int32_t size = 0;
  int32_t pages = 0;     // the page count the erase sends for it
  std::string sha256;    // 64 lower-case hex digits
};

// Pure: the identity of the image bytes, refused when empty or larger than
// the erase's page count can describe.
ImageIdentity DescribeImage(const std::vector<uint8_t>& bytes);

// Reads the file at path (UTF-8) and describes it; a file that cannot be
// read is refused with the worker's own text.
ImageIdentity DescribeImageFile(const std::string& path);

// The identity label: "5 页  SHA-256 0123456789abcdef" (the first 16 hex
// digits); empty for a refused image.
std::string ImageIdentityLabel(const ImageIdentity& identity);
