#include "cli/image_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/download_control.h"
#include "cli/os_services.h"
#include "protocol/download_thread.h"
#include "protocol/flow.h"
#include "util/ihex.h"

namespace {
constexpr const char* kImageSuffix = ".bin";

// Returns the size of a raw image, or -1 after telling the user why not.
int32_t ChooseImage(const std::string& path, TerminalView* view, FILE* err) {
  const size_t n = std::strlen(kImageSuffix);
  if (path.size() < n || path.compare(path.size() - n, n, kImageSuffix) != 0) {
    view->ShowStatus(kTextFileTypeRefused);
    std::fprintf(err, "lorvane-iap: %s: the image must be a raw image whose name ends in .bin, or Intel HEX in a .hex file\n",
                 path.c_str());
    return -1;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    std::fprintf(err, "lorvane-iap: cannot use image %s: %s\n", path.c_str(), std::strerror(errno));
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    std::fprintf(err, "lorvane-iap: cannot use image %s: not a regular file\n", path.c_str());
    return -1;
  }
  if (access(path.c_str(), R_OK) != 0) {
    std::fprintf(err, "lorvane-iap: cannot read image %s: %s\n", path.c_str(), std::strerror(errno));
    return -1;
  }
  if (st.st_size > static_cast<off_t>(kMaxImageSize)) {
    view->ShowStatus(kTextImageTooLarge);
    std::fprintf(err, "lorvane-iap: %s has %lld bytes; the bootloader takes at most %u\n", path.c_str(),
                 static_cast<long long>(st.st_size), static_cast<unsigned>(kMaxImageSize));
    return -1;
  }
  return static_cast<int32_t>(st.st_size);
}

// HEX text takes a little under three characters per image byte; a file
// far beyond that for the largest image is not an image of this unit.
constexpr size_t kMaxHexFileBytes = 16u * 1024 * 1024;

bool ReadWhole(const std::string& path, std::string* text, FILE* err) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    std::fprintf(err, "lorvane-iap: cannot read image %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  char buffer[65536];
  size_t n;
  bool tooLarge = false;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    text->append(buffer, n);
    if (text->size() > kMaxHexFileBytes) {
      tooLarge = true;
      break;
    }
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (tooLarge) {
    std::fprintf(err, "lorvane-iap: %s: more than %zu bytes, far more than any image of this unit\n", path.c_str(),
                 kMaxHexFileBytes);
    return false;
  }
  if (failed) {
    std::fprintf(err, "lorvane-iap: cannot read image %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

PreparedImage::~PreparedImage() {
  if (!m_temp.empty()) std::remove(m_temp.c_str());
}

bool PreparedImage::Prepare(const std::string& path, TerminalView* view, FILE* err) {
  m_path = path;
  if (IsIhexName(path) && !Convert(path, err)) return false;
  m_size = ChooseImage(m_path, view, err);
  return m_size >= 0;
}

bool PreparedImage::Convert(const std::string& path, FILE* err) {
  std::string text;
  if (!ReadWhole(path, &text, err)) return false;
  std::vector<uint8_t> image;
  IhexError error;
  if (!IhexToImage(text.data(), text.size(), kImageStartAddr, kMaxImageSize, &image, &error)) {
    std::fprintf(err, "lorvane-iap: %s:%d: %s\n", path.c_str(), static_cast<int>(error.line), error.reason.c_str());
    return false;
  }
  m_temp = WriteTempImage(image, err);
  if (m_temp.empty()) return false;
  m_path = m_temp;
  return true;
}
