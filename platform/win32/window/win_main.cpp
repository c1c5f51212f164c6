/*
 * Registers the common controls, lets the application object set itself up, then pumps messages
 * until WM_QUIT brings the exit code.
 */
#include "platform/win_main.h"

#include "platform/app_frame.h"
#include "platform/win32/window/window_internal.h"

int AfxWinMain(int, char**) {
  // The progress bar's class lives in the common controls.
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return 1;
  if (!app->InitInstance()) return 0;
  MSG msg;
  // WM_QUIT gives 0 and an error -1; both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}
