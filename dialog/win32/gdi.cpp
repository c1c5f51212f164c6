// Painting and icons on GDI. GetSystemMetrics is the system's own here.
#include "dialog/gdi.h"

#include "platform/app_frame.h"
#include "dialog/win32/window_internal.h"

HICON CWinApp::LoadIcon(UINT id) const {
  // Icons live among the program's resources (the .rc compiled by windres).
  return LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id));
}

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
  if (m_hDC == nullptr || icon == nullptr) return FALSE;
  return ::DrawIcon(m_hDC, x, y, icon);
}

namespace {
// One paint pass at a time per window thread; its PAINTSTRUCT lives here.
thread_local PAINTSTRUCT t_paint;
thread_local HWND t_paintWindow = nullptr;
}  // namespace

CPaintDC::CPaintDC(CWnd* wnd) {
  HWND hWnd = wnd != nullptr ? wnd->m_hWnd : nullptr;
  if (hWnd == nullptr || hWnd != platform::win32::PaintingWindow() || t_paintWindow != nullptr) return;
  m_hDC = ::BeginPaint(hWnd, &t_paint);
  if (m_hDC != nullptr) t_paintWindow = hWnd;
}

CPaintDC::~CPaintDC() {
  if (m_hDC == nullptr) return;
  ::EndPaint(t_paintWindow, &t_paint);
  t_paintWindow = nullptr;
}
