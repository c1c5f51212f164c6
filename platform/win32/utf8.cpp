/*
 * Converts between UTF-8 and UTF-16 with two system calls each way: the first measures, the second
 * fills a string of exactly that size.
 */
#include "platform/win32/utf8.h"

#include <windows.h>

#include <cwchar>

namespace platform::win32 {

std::wstring Wide(const char* utf8) {
  if (utf8 == nullptr || utf8[0] == '\0') return std::wstring();
  // Length -1 counts the NUL too: "AB" gives 3 units, and pop_back leaves 2.
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (units <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), units);
  wide.pop_back();  // the NUL
  return wide;
}

std::string Utf8(const wchar_t* wide, int units) {
  if (wide == nullptr) return std::string();
  if (units < 0) units = static_cast<int>(wcslen(wide));
  if (units == 0) return std::string();
  // An explicit length adds no NUL, so nothing is cut off afterwards.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, units, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

}  // namespace platform::win32
