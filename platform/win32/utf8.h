// UTF-8, the program's own text, and UTF-16 for the system's wide calls.
// Windows side only.
#pragma once

#include <string>

namespace platform::win32 {

// Empty for null or empty text.
std::wstring Wide(const char* utf8);
// units < 0: up to the NUL.
std::string Utf8(const wchar_t* wide, int units = -1);

}  // namespace platform::win32
