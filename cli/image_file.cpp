#include "cli/image_file.h"

#include <cctype>
#include <cstdarg>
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
#include "util/sha256.h"

namespace {
constexpr const char* kImageSuffix = ".bin";

// Why an image is refused, as one sentence.
void Say(std::string* why, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  *why = text;
}

// A file the user named: there, a regular file and readable. Its size, or
// -1 after telling the user why not.
int64_t CheckFile(const std::string& path, std::string* why) {
  const platform::PathFacts facts = platform::InspectPath(path.c_str());
  if (!facts.exists) {
    Say(why, "cannot use image %s: %s", Printable(path).c_str(), platform::FileErrorText(facts.error));
    return -1;
  }
  if (facts.directory) {
    Say(why, "cannot use image %s: it is a directory, not a file", Printable(path).c_str());
    return -1;
  }
  if (!facts.regular) {
    Say(why, "cannot use image %s: not a regular file", Printable(path).c_str());
    return -1;
  }
  if (!facts.readable) {
    Say(why, "cannot read image %s: %s", Printable(path).c_str(), platform::FileErrorText(facts.error));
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
int32_t ChooseImage(const std::string& path, TerminalView* view, std::string* why) {
  if (!EndsWith(path, kImageSuffix, false)) {
    view->ShowStatus(kTextFileTypeRefused);
    const char* reason = EndsWith(path, kImageSuffix, true)
                          ? "a raw image's name must end in .bin in lower case, as the window takes it"
                          : "the image must be a raw image whose name ends in .bin, or Intel HEX in a .hex file";
    Say(why, "%s: %s", Printable(path).c_str(), reason);
    return -1;
  }
  const int64_t size = CheckFile(path, why);
  if (size < 0) return -1;
  if (size > static_cast<int64_t>(kMaxImageSize)) {
    view->ShowStatus(kTextImageTooLarge);
    Say(why, "%s has %lld bytes; the bootloader takes at most %u", Printable(path).c_str(),
                 static_cast<long long>(size), static_cast<unsigned>(kMaxImageSize));
    return -1;
  }
  return static_cast<int32_t>(size);
}

// HEX text takes a little under three characters per image byte; a file
// far beyond that for the largest image is not an image of this unit.
constexpr size_t kMaxHexFileBytes = 16u * 1024 * 1024;

bool ReadWhole(const std::string& path, std::string* text, std::string* why) {
  if (CheckFile(path, why) < 0) return false;
  FILE* f = platform::OpenFileUtf8(path.c_str(), "rb");
  if (f == nullptr) {
    Say(why, "cannot read image %s: %s", Printable(path).c_str(), platform::FileErrorText(errno));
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
    Say(why, "%s: more than %zu bytes, far more than any image of this unit", Printable(path).c_str(),
                 kMaxHexFileBytes);
    return false;
  }
  if (failed) {
    Say(why, "cannot read image %s", Printable(path).c_str());
    return false;
  }
  return true;
}

}  // namespace

PreparedImage::~PreparedImage() = default;

bool PreparedImage::Prepare(const std::string& path, TerminalView* view, FILE* err) {
  m_path = path;
  m_shownPath = path;
  m_size = -1;
  m_sha256.clear();
  m_refusal.clear();
  m_converted = IsIhexName(path);
  std::vector<uint8_t> image;
  if (!(m_converted ? Convert(path, &image) : ReadRaw(path, view, &image))) return false;
  if (image.empty()) {
    // Downloading it would erase the unit's application and leave a record
    // that names none.
    Say(&m_refusal, "%s holds no bytes: a unit would be left without an application; nothing was sent",
        Printable(path).c_str());
    return false;
  }
  if (!m_held.Hold(image, err)) {
    Say(&m_refusal, "%s: the image cannot be held for the download", Printable(path).c_str());
    return false;
  }
  // Opened by the worker only after the link is up, and after an erase:
  // the copy is looked at now, under the name the worker will use.
  if (CheckFile(m_held.Path(), &m_refusal) != static_cast<int64_t>(image.size())) {
    Say(&m_refusal, "the copy of %s held for the download cannot be read back", Printable(path).c_str());
    return false;
  }
  m_path = m_held.Path();
  m_size = static_cast<int32_t>(image.size());
  m_sha256 = Sha256Hex(image.data(), image.size());
  return true;
}

bool PreparedImage::Matches(const std::string& expected) {
  if (expected.empty() || expected == m_sha256) return true;
  Say(&m_refusal, "%s: its SHA-256 is %s, not the expected %s; nothing was sent", Printable(m_shownPath).c_str(),
      m_sha256.c_str(), expected.c_str());
  return false;
}

std::string PreparedImage::Identity() const {
  return Printable(m_shownPath) + ": " + std::to_string(m_size) + " bytes, SHA-256 " + m_sha256;
}

bool PreparedImage::ReadRaw(const std::string& path, TerminalView* view, std::vector<uint8_t>* image) {
  if (ChooseImage(path, view, &m_refusal) < 0) return false;
  std::string bytes;
  if (!ReadWhole(path, &bytes, &m_refusal)) return false;
  // The file may have grown since its size was looked at.
  if (bytes.size() > kMaxImageSize) {
    view->ShowStatus(kTextImageTooLarge);
    Say(&m_refusal, "%s has %zu bytes; the bootloader takes at most %u", Printable(path).c_str(), bytes.size(),
        static_cast<unsigned>(kMaxImageSize));
    return false;
  }
  image->assign(bytes.begin(), bytes.end());
  return true;
}

bool PreparedImage::Convert(const std::string& path, std::vector<uint8_t>* image) {
  std::string* why = &m_refusal;
  std::string text;
  if (!ReadWhole(path, &text, why)) return false;
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    Say(why, "%s: the file is empty, not Intel HEX", Printable(path).c_str());
    return false;
  }
  IhexError error;
  if (!IhexToImage(text.data(), text.size(), kImageStartAddr, kMaxImageSize, image, &error)) {
    Say(why, "%s:%d: %s", Printable(path).c_str(), static_cast<int>(error.line), error.reason.c_str());
    return false;
  }
  return true;
}
