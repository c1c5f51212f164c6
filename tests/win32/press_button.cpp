// Presses a button of a message box that another program shows, found by
// its title, as the technician would: for the installer's tests.
//   press_button TITLE retry|cancel    waits up to 60 s for the box
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const int button = std::wcscmp(argv[2], L"retry") == 0 ? IDRETRY : IDCANCEL;
  constexpr int kPolls = 600;
  constexpr DWORD kPollMs = 100;
  for (int i = 0; i < kPolls; ++i) {
    HWND box = FindWindowW(L"#32770", argv[1]);
    HWND control = box != nullptr ? GetDlgItem(box, button) : nullptr;
    if (control != nullptr) {
      // Posted: the box's own thread presses it, as a click would.
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(control));
      return 0;
    }
    Sleep(kPollMs);
  }
  return 1;
}
