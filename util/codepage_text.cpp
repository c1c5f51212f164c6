/*
 * Wraps the two system code page conversions with one set of result rules. Passing the explicit
 * length keeps the NUL out of the output. Empty text returns before the call, so a 0 from the
 * system can only mean failure and becomes -1.
 */
#include "util/codepage_text.h"

#include <climits>
#include <cstring>
#include <string>

int32_t AnsiToWide(const char* text, WCHAR* out, int32_t capacity) {
  if (text == nullptr || out == nullptr || capacity <= 0) return -1;
  const size_t length = strlen(text);
  if (length == 0) return 0;
  if (length > INT_MAX) return -1;
  const int n = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), out, capacity);
  return n > 0 ? n : -1;
}

int32_t WideToAnsi(const WCHAR* text, char* out, int32_t capacity) {
  if (text == nullptr || out == nullptr || capacity <= 0) return -1;
  const size_t length = std::char_traits<WCHAR>::length(text);
  if (length == 0) return 0;
  if (length > INT_MAX) return -1;
  const int n = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), out, capacity, nullptr, nullptr);
  return n > 0 ? n : -1;
}
