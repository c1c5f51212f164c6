#include "link/error_text.h"

#include <cstdarg>
#include <cstdio>

namespace {
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes a UTF-8 sequence takes, read from its first byte; 1 for anything
// that is not the start of a longer sequence.
size_t SequenceLength(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 1;
}

// text[0..length-1] ends where the formatter cut it; drop a last character
// that lost some of its bytes.
void DropCutCharacter(char* text, size_t length) {
  size_t first = length;
  size_t tail = 0;
  while (first > 0 && tail < 3 && IsContinuation(text[first - 1])) {
    --first;
    ++tail;
  }
  if (first == 0) return;
  size_t start = first - 1;
  size_t need = SequenceLength(text[start]);
  if (need > 1 && start + need > length) text[start] = '\0';
}
}  // namespace

void FormatErrorText(char* out, size_t size, const char* format, ...) {
  if (out == nullptr || size == 0) return;
  va_list args;
  va_start(args, format);
  int wanted = std::vsnprintf(out, size, format, args);
  va_end(args);
  if (wanted >= 0 && static_cast<size_t>(wanted) >= size) DropCutCharacter(out, size - 1);
}
