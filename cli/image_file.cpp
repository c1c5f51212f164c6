#include "cli/image_file.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/download_control.h"
#include "cli/os_services.h"
#include "platform/file_io.h"
#include "protocol/download_thread.h"
#include "protocol/flow.h"
#include "util/ihex.h"
#include "util/printable.h"

namespace {
constexpr const char* kImageSuffix = ".bin";

// A file the user named: there, a regular file and readable. Its size, or
// -1 after telling the user why not.
int64_t CheckFile(const std::string& path, FILE* err) {
  const platform::PathFacts facts = platform::InspectPath(path.c_str());
  if (!facts.exists) {
    std::fprintf(err, "lorvane-iap: cannot use image %s: %s\n", Printable(path).c_str(), std::strerror(facts.error));
    return -1;
  }
  if (facts.directory) {
    std::fprintf(err, "lorvane-iap: cannot use image %s: it is a directory, not a file\n", Printable(path).c_str());
    return -1;
  }
  if (!facts.regular) {
    std::fprintf(err, "lorvane-iap: cannot use image %s: not a regular file\n", Printable(path).c_str());
    return -1;
  }
  if (!facts.readable) {
    std::fprintf(err, "lorvane-iap: cannot read image %s: %s\n", Printable(path).c_str(), std::strerror(facts.error));
    return -1;
  }
  return facts.size;
}

bool EndsWith(const std::string& text, const std::string& tail, bool anyCase) {
  if (text.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    const char c = text[text.size() - tail.size() + i];
    const bool same = anyCase ? std::tolower(static_cast<unsigned char>(c)) == tail[i] : c == tail[i];
    if (!same) return false;
  }
  return true;
}

// Returns the size of a raw image, or -1 after telling the user why not.
// Raw images follow the window's rule: the name ends in ".bin" exactly.
int32_t ChooseImage(const std::string& path, TerminalView* view, FILE* err) {
  if (!EndsWith(path, kImageSuffix, false)) {
    view->ShowStatus(kTextFileTypeRefused);
    const char* why = EndsWith(path, kImageSuffix, true)
                          ? "a raw image's name must end in .bin in lower case, as the window takes it"
                          : "the image must be a raw image whose name ends in .bin, or Intel HEX in a .hex file";
    std::fprintf(err, "lorvane-iap: %s: %s\n", Printable(path).c_str(), why);
    return -1;
  }
  const int64_t size = CheckFile(path, err);
  if (size < 0) return -1;
  if (size > static_cast<int64_t>(kMaxImageSize)) {
    view->ShowStatus(kTextImageTooLarge);
    std::fprintf(err, "lorvane-iap: %s has %lld bytes; the bootloader takes at most %u\n", Printable(path).c_str(),
                 static_cast<long long>(size), static_cast<unsigned>(kMaxImageSize));
    return -1;
  }
  return static_cast<int32_t>(size);
}

// HEX text takes a little under three characters per image byte; a file
// far beyond that for the largest image is not an image of this unit.
constexpr size_t kMaxHexFileBytes = 16u * 1024 * 1024;

bool ReadWhole(const std::string& path, std::string* text, FILE* err) {
  if (CheckFile(path, err) < 0) return false;
  FILE* f = platform::OpenFileUtf8(path.c_str(), "rb");
  if (f == nullptr) {
    std::fprintf(err, "lorvane-iap: cannot read image %s: %s\n", Printable(path).c_str(), std::strerror(errno));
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
    std::fprintf(err, "lorvane-iap: %s: more than %zu bytes, far more than any image of this unit\n", Printable(path).c_str(),
                 kMaxHexFileBytes);
    return false;
  }
  if (failed) {
    std::fprintf(err, "lorvane-iap: cannot read image %s\n", Printable(path).c_str());
    return false;
  }
  return true;
}

}  // namespace

PreparedImage::~PreparedImage() = default;

bool PreparedImage::Prepare(const std::string& path, TerminalView* view, FILE* err) {
  m_path = path;
  m_size = IsIhexName(path) ? Convert(path, err) : ChooseImage(m_path, view, err);
  return m_size >= 0;
}

int32_t PreparedImage::Convert(const std::string& path, FILE* err) {
  std::string text;
  if (!ReadWhole(path, &text, err)) return -1;
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    std::fprintf(err, "lorvane-iap: %s: the file is empty, not Intel HEX\n", Printable(path).c_str());
    return -1;
  }
  std::vector<uint8_t> image;
  IhexError error;
  if (!IhexToImage(text.data(), text.size(), kImageStartAddr, kMaxImageSize, &image, &error)) {
    std::fprintf(err, "lorvane-iap: %s:%d: %s\n", Printable(path).c_str(), static_cast<int>(error.line), error.reason.c_str());
    return -1;
  }
  if (!m_held.Hold(image, err)) return -1;
  // Opened by the worker only after the link is up, and after an erase:
  // the file is looked at now, under the name the worker will use.
  if (CheckFile(m_held.Path(), err) != static_cast<int64_t>(image.size())) {
    std::fprintf(err, "lorvane-iap: the converted image of %s cannot be read back\n", Printable(path).c_str());
    return -1;
  }
  m_path = m_held.Path();
  return static_cast<int32_t>(image.size());
}
