// The application object of the process, without any window-system
// dependency: it stays below the process state (state/), which derives the
// tool's application object from it; the window's entry point (dialog/)
// drives it.
#pragma once

#include "platform/win_types.h"

class CWnd;

class CWinApp {
 public:
  explicit CWinApp(const char* appName = nullptr);
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual BOOL InitInstance();

  // An icon among the program's resources. Defined by the dialog layer
  // (dialog/qt/, dialog/win32/): only the window program carries icons, so
  // a program without a display never calls it.
  HICON LoadIcon(UINT id) const;
  // Kept for the start sequence of the window; has no effect.
  BOOL Enable3dControlsStatic() { return TRUE; }

  CWnd* m_pMainWnd = nullptr;
  const char* m_pszAppName = nullptr;
};

// The one application object of the process (the last CWinApp constructed).
CWinApp* AfxGetApp();
