/*
 * Linear searches that check their arguments first and return positions counted from the beginning
 * of the data, not from start. That lets a caller resume by passing a hit plus one as the next
 * start.
 */
#include "util/search.h"

#include <cstring>

namespace {
constexpr BYTE kForward = 1;
}

int32_t FindByte(const BYTE* data, int32_t length, BYTE value, int32_t start, BYTE forward) {
  if (data == nullptr || length < 1 || start < 0 || start >= length) return -1;
  if (forward == kForward) {
    for (int32_t i = start; i < length; ++i) {
      if (data[i] == value) return i;
    }
  } else {
    // The byte at start is tested too. The signed index lets the loop end after position 0.
    for (int32_t i = start; i >= 0; --i) {
      if (data[i] == value) return i;
    }
  }
  return -1;
}

// Five bytes and a pattern of two give 3 as the last position tried. A pattern longer than the
// data makes that limit negative, so nothing is compared.
int32_t FindBytes(const BYTE* data, int32_t length, const BYTE* pattern, int32_t patternLength, int32_t start) {
  if (data == nullptr || pattern == nullptr || length < 1 || patternLength < 1 || start < 0 || start >= length) {
    return -1;
  }
  // Positions past length - patternLength cannot hold the whole pattern.
  for (int32_t p = start; p <= length - patternLength; ++p) {
    if (memcmp(data + p, pattern, static_cast<size_t>(patternLength)) == 0) return p;
  }
  return -1;
}

int32_t FindText(const char* text, const char* pattern, int32_t start) {
  if (text == nullptr || pattern == nullptr || text[0] == '\0' || pattern[0] == '\0' || start < 0) return -1;
  // Only the part up to start is measured, so a long text costs nothing extra.
  if (strnlen(text, static_cast<size_t>(start) + 1) <= static_cast<size_t>(start)) return -1;
  // Searching "abcabc" for "bc" from 2 gives 4.
  const char* hit = strstr(text + start, pattern);
  return hit == nullptr ? -1 : static_cast<int32_t>(hit - text);
}
