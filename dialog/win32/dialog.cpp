// Dialogs on the system's dialog manager: DialogBoxIndirectParamW and
// CreateDialogIndirectParamW over the template built in memory, one dialog
// procedure that turns window messages into the message map's handlers,
// and data exchange on the real controls.
#include "dialog/dialog.h"

#include <cstdio>

#include "platform/app_frame.h"
#include "dialog/win32/window_internal.h"
#include "dialog/common/window_common.h"

using platform::win32::Wide;

namespace {
// Set by CWnd::OnPaint while a paint handler runs: the handler asked for
// the dialog's own painting.
thread_local HWND t_paintingWindow = nullptr;
thread_local bool t_defaultPaint = false;

// Marks a dialog run by DoModal, so that EndDialog ends it the modal way;
// DoModal sets the flag for the window its call is about to create.
const wchar_t kModalProperty[] = L"LorvaneModal";
thread_local bool t_nextIsModal = false;

INT_PTR Paint(CDialog* dialog, HWND hWnd) {
  HWND outer = t_paintingWindow;
  t_paintingWindow = hWnd;
  t_defaultPaint = false;
  const bool handled = dialog->DispatchPaint();
  const bool useDefault = !handled || t_defaultPaint;
  t_paintingWindow = outer;
  return useDefault ? FALSE : TRUE;
}

INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* dialog = reinterpret_cast<CDialog*>(GetWindowLongPtrW(hWnd, DWLP_USER));
  if (message == WM_INITDIALOG) {
    dialog = reinterpret_cast<CDialog*>(lParam);
    SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
    dialog->m_hWnd = hWnd;
    if (t_nextIsModal) SetPropW(hWnd, kModalProperty, reinterpret_cast<HANDLE>(1));
    t_nextIsModal = false;
    return dialog->OnInitDialog();
  }
  if (message == platform::win32::kRunPostedMessage) {
    platform::win32::RunPosted();
    return TRUE;
  }
  if (dialog == nullptr) return FALSE;
  switch (message) {
    case WM_COMMAND:
      return dialog->DispatchCommand(LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_PAINT:
      return Paint(dialog, hWnd);
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(dialog->DispatchQueryDragIcon());
    case WM_TIMER:
      dialog->OnTimer(static_cast<UINT_PTR>(wParam));
      return TRUE;
    case WM_NCDESTROY:
      // The object outlives its window or goes first (then it cleared this).
      SetWindowLongPtrW(hWnd, DWLP_USER, 0);
      RemovePropW(hWnd, kModalProperty);
      if (dialog->m_hWnd == hWnd) dialog->m_hWnd = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}
}  // namespace

namespace platform::win32 {
HWND PaintingWindow() { return t_paintingWindow; }
}  // namespace platform::win32

void CWnd::OnPaint() { t_defaultPaint = true; }

// Data exchange.

HWND CDataExchange::PrepareCtrl(int id) {
  m_hLastControl = m_pDlgWnd->m_hWnd != nullptr ? ::GetDlgItem(m_pDlgWnd->m_hWnd, id) : nullptr;
  return m_hLastControl;
}

void CDataExchange::Fail() {
  m_bFailed = true;
  if (!m_bSaveAndValidate || m_hLastControl == nullptr) return;
  ::SetFocus(m_hLastControl);
  wchar_t className[16] = {};
  GetClassNameW(m_hLastControl, className, 16);
  if (lstrcmpiW(className, L"Edit") == 0) SendMessageW(m_hLastControl, EM_SETSEL, 0, -1);
}

namespace platform::window_common {
bool IsLiveWindow(HWND hWnd) { return IsWindow(hWnd) != FALSE; }

std::string ControlText(HWND control) { return platform::win32::WindowTextOf(control); }

void SetControlText(HWND control, const std::string& text) { SetWindowTextW(control, Wide(text.c_str()).c_str()); }
}  // namespace platform::window_common

// Dialogs.

INT_PTR CDialog::DoModal() {
  const DialogTemplate* tmpl = AfxFindDialogTemplate(m_nTemplateId);
  if (tmpl == nullptr || IsWindow(m_hWnd)) return -1;
  m_nModalResult = 0;
  m_bEnded = false;
  const std::vector<WORD> bytes = platform::win32::TemplateBytes(*tmpl);
  HWND parent = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
  t_nextIsModal = true;
  const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                                 reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), parent,
                                                 DialogProc, reinterpret_cast<LPARAM>(this));
  t_nextIsModal = false;
  m_hWnd = nullptr;
  return result == -1 && !m_bEnded ? -1 : m_nModalResult;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  m_nTemplateId = templateId;
  m_pParentWnd = parent;
  const DialogTemplate* tmpl = AfxFindDialogTemplate(m_nTemplateId);
  if (tmpl == nullptr || IsWindow(m_hWnd)) return FALSE;
  m_nModalResult = 0;
  m_bEnded = false;
  const std::vector<WORD> bytes = platform::win32::TemplateBytes(*tmpl);
  HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
  HWND hWnd = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                         owner, DialogProc, reinterpret_cast<LPARAM>(this));
  if (hWnd == nullptr) return FALSE;
  if (!m_bEnded) ::ShowWindow(hWnd, SW_SHOW);
  return TRUE;
}

BOOL CDialog::DestroyWindow() {
  HWND hWnd = m_hWnd;
  m_hWnd = nullptr;
  if (hWnd == nullptr || !IsWindow(hWnd)) return FALSE;
  // The window must not call back into an object that is going away.
  SetWindowLongPtrW(hWnd, DWLP_USER, 0);
  return ::DestroyWindow(hWnd);
}

void CDialog::EndDialog(int result) {
  m_nModalResult = result;
  m_bEnded = true;
  if (m_hWnd == nullptr) return;
  if (GetPropW(m_hWnd, kModalProperty) != nullptr) {
    ::EndDialog(m_hWnd, result);
  } else {
    ::ShowWindow(m_hWnd, SW_HIDE);
  }
}

BOOL CDialog::OnInitDialog() {
  if (const DialogTemplate* tmpl = AfxFindDialogTemplate(m_nTemplateId)) {
    for (size_t i = 0; i < tmpl->initCount; ++i) {
      const std::wstring text = Wide(tmpl->initItems[i].text);
      SendDlgItemMessageW(m_hWnd, tmpl->initItems[i].id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
  }
  UpdateData(FALSE);
  return TRUE;
}

int AfxMessageBox(LPCSTR text, UINT type) {
  if (MessageBoxHook hook = platform::window_common::CurrentMessageBoxHook()) return hook(text, type);
  // The main window's caption, as on every other window of the program; the
  // application's name while there is no main window.
  CWinApp* app = AfxGetApp();
  std::string title;
  if (app != nullptr && app->m_pMainWnd != nullptr) app->m_pMainWnd->GetWindowText(title);
  if (title.empty()) title = app != nullptr && app->m_pszAppName != nullptr ? app->m_pszAppName : "Lorvane";
  const int answer = MessageBoxW(GetActiveWindow(), Wide(text).c_str(), Wide(title.c_str()).c_str(), type);
  return answer != 0 ? answer : IDCANCEL;
}
