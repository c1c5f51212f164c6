#include "dialog/win_main.h"

#include "platform/app_frame.h"
#include "dialog/win32/window_internal.h"

int AfxWinMain(int, char**) {
  // DLLs loaded from here on come from System32 only, never from the folder
  // the program was unpacked in (binutils here cannot set the same as the
  // program's dependent-load flag).
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // The progress bar's class lives in the common controls (version 6, as
  // the manifest asks).
  // ICC_BAR_CLASSES holds the tooltips (the image digest's).
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return 1;
  if (!app->InitInstance()) return 0;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Modeless dialogs get their keys (Tab, Enter, Esc) the dialog's way.
    HWND active = GetActiveWindow();
    if (active != nullptr && IsDialogMessageW(active, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}
