// The application object of the dialog platform, without any window-system
// dependency: the window's entry point (built with the window) drives it.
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

  CWnd* m_pMainWnd = nullptr;
  const char* m_pszAppName = nullptr;
};

// The one application object of the process (the last CWinApp constructed).
CWinApp* AfxGetApp();
