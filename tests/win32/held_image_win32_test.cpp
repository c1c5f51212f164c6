// The held copy's name on Windows. A process killed mid-download leaves its
// copy behind; with its reserved name already given up, the next process
// may be given that same name. The copy in the way must be passed over,
// not end the download.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/os_services.h"
#include "platform/win32/utf8.h"

namespace {

TEST(HeldImageWin32, ACopyLeftUnderTheNextNameIsPassedOver) {
  const std::vector<uint8_t> image(300, 0x5A);
  wchar_t folder[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  ASSERT_TRUE(n > 0 && n <= MAX_PATH);
  // Each try leaves a copy under the name just given out and frees the
  // name itself, as a killed process did; the next name the system gives
  // is often that one.
  for (int attempt = 0; attempt < 20; ++attempt) {
    SCOPED_TRACE(attempt);
    wchar_t name[MAX_PATH];
    ASSERT_NE(GetTempFileNameW(folder, L"lvi", 0, name), 0u);
    const std::wstring left = std::wstring(name) + L".bin";
    HANDLE f = CreateFileW(left.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
    DeleteFileW(name);
    {
      HeldImage held;
      EXPECT_TRUE(held.Hold(image, stderr));
      EXPECT_NE(held.Path(), platform::win32::Utf8(left.c_str()));
    }
    DeleteFileW(left.c_str());
  }
}

}  // namespace
