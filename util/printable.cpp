/*
 * Copies text byte by byte, replacing control bytes with visible escapes.
 */
#include "util/printable.h"

#include <cstdio>

namespace {
void Escape(unsigned char byte, std::string* out) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  *out += text;
}
}  // namespace

std::string Printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    // C2 9B becomes \xC2\x9B, and the extra increment skips the second byte. At the end of the
    // text next is 0, so a lone C2 is kept.
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      Escape(byte, &out);
      Escape(next, &out);
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      Escape(byte, &out);
    } else {
      out += text[i];
    }
  }
  return out;
}
