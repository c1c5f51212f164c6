// Windows and controls on the real API. The "any thread" setters reach the
// window's thread by a message posted to the dialog; the calls themselves
// wait in one queue, so they run in the order they were made.
#include "dialog/wnd.h"

#include <deque>
#include <functional>
#include <mutex>

#include "dialog/win32/window_internal.h"

using platform::win32::Wide;

namespace {
struct Posted {
  DWORD thread;
  std::function<void()> fn;
};
std::mutex g_postedLock;
std::deque<Posted> g_posted;

bool OnThreadOf(HWND hWnd) { return GetWindowThreadProcessId(hWnd, nullptr) == GetCurrentThreadId(); }

// Never waits: a window that is gone leaves the call to the next run, where
// it finds no window and does nothing.
void PostToWindow(HWND hWnd, std::function<void()> fn) {
  HWND root = GetAncestor(hWnd, GA_ROOT);
  if (root == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(g_postedLock);
    g_posted.push_back(Posted{GetWindowThreadProcessId(root, nullptr), std::move(fn)});
  }
  PostMessageW(root, platform::win32::kRunPostedMessage, 0, 0);
}

void ApplyText(HWND hWnd, const std::wstring& text) {
  if (IsWindow(hWnd)) SetWindowTextW(hWnd, text.c_str());
}

int ApplyPos(HWND bar, int pos) {
  if (!IsWindow(bar)) return 0;
  return static_cast<int>(SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(pos), 0));
}
}  // namespace

namespace platform::win32 {
void RunPosted() {
  const DWORD self = GetCurrentThreadId();
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> lock(g_postedLock);
      auto it = g_posted.begin();
      while (it != g_posted.end() && it->thread != self) ++it;
      if (it == g_posted.end()) return;
      fn = std::move(it->fn);
      g_posted.erase(it);
    }
    fn();
  }
}
}  // namespace platform::win32

void CWnd::SetWindowText(LPCSTR text) {
  const HWND hWnd = m_hWnd;
  std::wstring value = Wide(text);
  if (OnThreadOf(hWnd)) {
    ApplyText(hWnd, value);
  } else {
    PostToWindow(hWnd, [hWnd, value] { ApplyText(hWnd, value); });
  }
}

void CWnd::GetWindowText(std::string& text) const { text = platform::win32::WindowTextOf(m_hWnd); }

// Shown while the box is empty, even with the focus in it (wParam TRUE).
void CWnd::SetCueBanner(LPCSTR text) {
  const std::wstring hint = Wide(text);
  ::SendMessageW(m_hWnd, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(hint.c_str()));
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs) {
  if (id == 0) return 0;
  return ::SetTimer(m_hWnd, id, elapseMs, nullptr);
}

BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

void CWnd::SetToolTip(LPCSTR text) {
  m_strToolTip = text != nullptr ? text : "";
  if (m_hToolTip == nullptr) {
    // One tooltip window per control, owned by its dialog; it watches the
    // control's mouse messages itself (statics need SS_NOTIFY for those).
    m_hToolTip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, ::GetParent(m_hWnd),
                                   nullptr, nullptr, nullptr);
    if (m_hToolTip == nullptr) return;
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = ::GetParent(m_hWnd);
    tool.uId = reinterpret_cast<UINT_PTR>(m_hWnd);
    tool.lpszText = const_cast<wchar_t*>(L"");
    ::SendMessageW(m_hToolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    // Wide enough for a whole digest on one line.
    ::SendMessageW(m_hToolTip, TTM_SETMAXTIPWIDTH, 0, 600);
  }
  std::wstring wide = Wide(m_strToolTip.c_str());
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  // The tool is found by the same flags it was added with.
  tool.uFlags = TTF_IDISHWND;
  tool.hwnd = ::GetParent(m_hWnd);
  tool.uId = reinterpret_cast<UINT_PTR>(m_hWnd);
  tool.lpszText = wide.data();
  ::SendMessageW(m_hToolTip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  ::SendMessageW(m_hToolTip, TTM_ACTIVATE, m_strToolTip.empty() ? FALSE : TRUE, 0);
}

std::string CWnd::GetToolTip() const { return m_strToolTip; }

BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }

void CWnd::GetClientRect(RECT* rect) const {
  if (rect == nullptr) return;
  *rect = RECT{0, 0, 0, 0};
  ::GetClientRect(m_hWnd, rect);
}

int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }

CWnd* CWnd::SetFocus() {
  ::SetFocus(m_hWnd);
  return nullptr;
}

void CWnd::Invalidate(BOOL erase) { InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }

CWnd* CWnd::GetDlgItem(int id) const {
  HWND control = m_hWnd != nullptr ? ::GetDlgItem(m_hWnd, id) : nullptr;
  if (control == nullptr) return nullptr;
  std::unique_ptr<CWnd>& item = m_items[id];
  if (!item) item = std::make_unique<CWnd>();
  item->m_hWnd = control;
  return item.get();
}

void CWnd::SetDlgItemText(int id, LPCSTR text) {
  const HWND hWnd = m_hWnd;
  std::wstring value = Wide(text);
  if (OnThreadOf(hWnd)) {
    ApplyText(::GetDlgItem(hWnd, id), value);
  } else {
    PostToWindow(hWnd, [hWnd, id, value] {
      if (IsWindow(hWnd)) ApplyText(::GetDlgItem(hWnd, id), value);
    });
  }
}

int CWnd::GetDlgItemText(int id, std::string& text) const {
  HWND control = m_hWnd != nullptr ? ::GetDlgItem(m_hWnd, id) : nullptr;
  text = control != nullptr ? platform::win32::WindowTextOf(control) : std::string();
  return static_cast<int>(text.size());
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
  return reinterpret_cast<HICON>(
      SendMessageW(m_hWnd, WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL bigIcon) const {
  return reinterpret_cast<HICON>(SendMessageW(m_hWnd, WM_GETICON, bigIcon ? ICON_BIG : ICON_SMALL, 0));
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageW(m_hWnd, message, wParam, lParam);
}

// Controls.

void CButton::SetCheck(int state) { SendMessageW(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(state), 0); }
int CButton::GetCheck() const { return static_cast<int>(SendMessageW(m_hWnd, BM_GETCHECK, 0, 0)); }

void CProgressCtrl::SetRange(short lower, short upper) { SendMessageW(m_hWnd, PBM_SETRANGE32, lower, upper); }

void CProgressCtrl::GetRange(int& lower, int& upper) const {
  PBRANGE range{0, 0};
  SendMessageW(m_hWnd, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
  lower = range.iLow;
  upper = range.iHigh;
}

int CProgressCtrl::SetPos(int pos) {
  const HWND hWnd = m_hWnd;
  if (OnThreadOf(hWnd)) return ApplyPos(hWnd, pos);
  PostToWindow(hWnd, [hWnd, pos] { ApplyPos(hWnd, pos); });
  return 0;
}

int CProgressCtrl::GetPos() const { return static_cast<int>(SendMessageW(m_hWnd, PBM_GETPOS, 0, 0)); }

int CComboBox::AddString(LPCSTR text) {
  const std::wstring wide = Wide(text);
  return static_cast<int>(SendMessageW(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str())));
}

int CComboBox::GetCount() const {
  const LRESULT count = SendMessageW(m_hWnd, CB_GETCOUNT, 0, 0);
  return count < 0 ? 0 : static_cast<int>(count);
}

int CComboBox::GetCurSel() const { return static_cast<int>(SendMessageW(m_hWnd, CB_GETCURSEL, 0, 0)); }

int CComboBox::SetCurSel(int index) {
  return static_cast<int>(SendMessageW(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0));
}

void CComboBox::GetLBText(int index, std::string& text) const {
  text.clear();
  const LRESULT units = SendMessageW(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (units <= 0) return;
  std::wstring wide(static_cast<size_t>(units) + 1, L'\0');
  const LRESULT got = SendMessageW(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                   reinterpret_cast<LPARAM>(wide.data()));
  if (got > 0) text = platform::win32::Utf8(wide.c_str(), static_cast<int>(got));
}

void CComboBox::ResetContent() { SendMessageW(m_hWnd, CB_RESETCONTENT, 0, 0); }
