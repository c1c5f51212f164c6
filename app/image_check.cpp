#include "app/image_check.h"

#include <cstdio>
#include <cstring>

namespace {

// The controller's RAM, where the initial stack pointer must point: SRAM
// from 0x20000000 up to below 0x30000000, or the core-coupled RAM. A stack
// grows down from its first word, so the end of a RAM is a good value.
constexpr uint32_t kSramFirst = 0x20000000;
constexpr uint32_t kSramEnd = 0x30000000;
constexpr uint32_t kCcmFirst = 0x10000000;
constexpr uint32_t kCcmEnd = 0x10010000;
// The vector table's first two words: the stack pointer and the reset vector.
constexpr size_t kVectorBytes = 8;
// How much of the start is looked at to call a file text.
constexpr size_t kTextProbeBytes = 64;

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

uint32_t WordAt(const uint8_t* image, size_t at) {
  return static_cast<uint32_t>(image[at]) | static_cast<uint32_t>(image[at + 1]) << 8 |
         static_cast<uint32_t>(image[at + 2]) << 16 | static_cast<uint32_t>(image[at + 3]) << 24;
}

bool Begins(const uint8_t* image, size_t size, const char* magic, size_t length) {
  return size >= length && std::memcmp(image, magic, length) == 0;
}

bool IsHexDigit(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// ":10400000..." or "S00F0000...": a record mark, then hex digits.
bool BeginsAsRecords(const uint8_t* image, size_t size, uint8_t mark, bool typeDigit) {
  size_t at = 0;
  while (at < size && (image[at] == ' ' || image[at] == '\t' || image[at] == '\r' || image[at] == '\n')) ++at;
  if (at + 3 > size || image[at] != mark) return false;
  if (typeDigit && !(image[at + 1] >= '0' && image[at + 1] <= '9')) return false;
  return IsHexDigit(image[at + 1]) && IsHexDigit(image[at + 2]);
}

// Printable ASCII and white space throughout the first bytes. No
// vector table passes: its reset vector holds 0x08 and its stack pointer a
// byte below 0x20.
bool BeginsAsText(const uint8_t* image, size_t size) {
  if (Begins(image, size, "\xEF\xBB\xBF", 3)) return true;
  const size_t probe = size < kTextProbeBytes ? size : kTextProbeBytes;
  if (probe == 0) return false;
  for (size_t i = 0; i < probe; ++i) {
    const uint8_t c = image[i];
    const bool text = (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n';
    if (!text) return false;
  }
  return true;
}

ImageFinding Implausible(const std::string& what) { return {false, what}; }

// What the file's first bytes say it is, when that is plainly no image.
ImageFinding KindOfFile(const uint8_t* image, size_t size) {
  if (Begins(image, size, "\x7F" "ELF", 4)) {
    return Implausible("the file is an ELF program, not a raw image: give the .bin made from it");
  }
  if (Begins(image, size, "MZ", 2)) return Implausible("the file begins as a Windows program (MZ), not as firmware");
  if (Begins(image, size, "PK\x03\x04", 4) || Begins(image, size, "PK\x05\x06", 4)) {
    return Implausible("the file is a ZIP archive: unpack it and give the image inside");
  }
  if (Begins(image, size, "\x1F\x8B", 2)) return Implausible("the file is gzip-compressed: unpack it first");
  if (BeginsAsRecords(image, size, ':', false)) {
    return Implausible("the file is Intel HEX text: name it .hex so that it is converted");
  }
  if (BeginsAsRecords(image, size, 'S', true)) {
    return Implausible("the file is S-record text, not a raw image: convert it to a .bin or Intel HEX file");
  }
  if (BeginsAsText(image, size)) return Implausible("the file begins as text, not as firmware");
  return {};
}

bool InRam(uint32_t sp) { return (sp >= kSramFirst && sp < kSramEnd) || (sp >= kCcmFirst && sp <= kCcmEnd); }

}  // namespace

ImageFinding CheckImagePlausible(const uint8_t* image, size_t size, uint32_t start) {
  const ImageFinding kind = KindOfFile(image, size);
  if (!kind.plausible) return kind;
  if (size < kVectorBytes) {
    return Implausible("the image holds " + std::to_string(size) +
                       " bytes, too few for the stack pointer and reset vector that firmware begins with");
  }
  const uint32_t sp = WordAt(image, 0);
  if (!InRam(sp)) {
    return Implausible("the first word " + Hex(sp) +
                       " is no stack pointer into RAM (0x20000000 to below 0x30000000, or 0x10000000 to "
                       "0x10010000): not firmware for this controller?");
  }
  if ((sp & 3u) != 0) {
    return Implausible("the stack pointer " + Hex(sp) + " is not word-aligned: not firmware for this controller?");
  }
  const uint32_t reset = WordAt(image, 4);
  const uint32_t entry = reset & ~1u;
  if ((reset & 1u) == 0) {
    return Implausible("the reset vector " + Hex(reset) + " is even, not a Thumb address: not firmware for this "
                       "controller?");
  }
  if (entry < start) {
    return Implausible("the reset vector " + Hex(reset) + " points below " + Hex(start) +
                       ": built for another start address?");
  }
  const uint64_t end = uint64_t{start} + size;
  if (entry >= end) {
    return Implausible("the reset vector " + Hex(reset) + " points past the image's end at " +
                       Hex(static_cast<uint32_t>(end - 1)) + ": built for another start address, or cut short?");
  }
  return {};
}
