#include "dialog/win32/window_internal.h"

namespace platform::win32 {

std::string WindowTextOf(HWND hWnd) {
  const int units = GetWindowTextLengthW(hWnd);
  if (units <= 0) return std::string();
  std::wstring wide(static_cast<size_t>(units) + 1, L'\0');
  return Utf8(wide.c_str(), GetWindowTextW(hWnd, wide.data(), units + 1));
}

}  // namespace platform::win32
