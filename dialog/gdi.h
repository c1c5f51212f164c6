// Painting in the dialog platform stand-in: a device context for one paint
// pass of a window, icons, and the system's icon size.
#pragma once

#include "dialog/system_metrics.h"
#include "dialog/wnd.h"

class CDC {
 public:
  HDC GetSafeHdc() const { return m_hDC; }
  // Draws the icon at its system size (SM_CXICON x SM_CYICON).
  BOOL DrawIcon(int x, int y, HICON icon);

  HDC m_hDC = nullptr;
};

// Valid only inside the window's paint handler (WM_PAINT); elsewhere its
// HDC is null and drawing does nothing.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC();
  CPaintDC(const CPaintDC&) = delete;
  CPaintDC& operator=(const CPaintDC&) = delete;
};

