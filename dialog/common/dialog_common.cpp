#include <cctype>
#include <climits>
#include <cstdio>

#include "dialog/common/window_common.h"

namespace {
const ResourceModule* g_resources = nullptr;
MessageBoxHook g_messageBoxHook = nullptr;
}  // namespace

namespace platform::window_common {

bool ParseDialogInteger(const std::string& text, int* value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t digitsStart = i;
  long long magnitude = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > static_cast<long long>(INT_MAX) + 1) return false;
    ++i;
  }
  if (i == digitsStart) return false;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i != text.size()) return false;
  const long long signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT_MAX || signedValue < INT_MIN) return false;
  *value = static_cast<int>(signedValue);
  return true;
}

MessageBoxHook CurrentMessageBoxHook() { return g_messageBoxHook; }

}  // namespace platform::window_common

void AfxSetResourceModule(const ResourceModule* module) { g_resources = module; }

const DialogTemplate* AfxFindDialogTemplate(UINT id) {
  if (g_resources == nullptr) return nullptr;
  for (size_t i = 0; i < g_resources->dialogCount; ++i) {
    if (g_resources->dialogs[i]->id == id) return g_resources->dialogs[i];
  }
  return nullptr;
}

const IconResource* AfxFindIconResource(UINT id) {
  if (g_resources == nullptr) return nullptr;
  for (size_t i = 0; i < g_resources->iconCount; ++i) {
    if (g_resources->icons[i].id == id) return &g_resources->icons[i];
  }
  return nullptr;
}

void AfxEnableControlContainer() {}

void AfxSetMessageBoxHook(MessageBoxHook hook) { g_messageBoxHook = hook; }

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nTemplateId(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() { DestroyWindow(); }

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange exchange(this, saveAndValidate);
  DoDataExchange(&exchange);
  return exchange.m_bFailed ? FALSE : TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// Data exchange, on the controls' texts of whichever window system.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
  if (pDX->m_bFailed) return;
  HWND hWnd = pDX->PrepareCtrl(id);
  // Bound once; a handle left from a destroyed window binds again.
  if (hWnd != nullptr && !platform::window_common::IsLiveWindow(control.m_hWnd)) control.Attach(hWnd);
}

void DDX_Text(CDataExchange* pDX, int id, std::string& value) {
  if (pDX->m_bFailed) return;
  HWND control = pDX->PrepareCtrl(id);
  if (control == nullptr || !platform::window_common::IsLiveWindow(control)) return;
  if (pDX->m_bSaveAndValidate) {
    value = platform::window_common::ControlText(control);
  } else {
    platform::window_common::SetControlText(control, value);
  }
}

void DDX_Text(CDataExchange* pDX, int id, int& value) {
  if (pDX->m_bFailed) return;
  HWND control = pDX->PrepareCtrl(id);
  if (control == nullptr || !platform::window_common::IsLiveWindow(control)) return;
  if (pDX->m_bSaveAndValidate) {
    int parsed = 0;
    if (!platform::window_common::ParseDialogInteger(platform::window_common::ControlText(control), &parsed)) {
      AfxMessageBox(kTextEnterInteger, MB_ICONEXCLAMATION);
      pDX->Fail();
      return;
    }
    value = parsed;
  } else {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    platform::window_common::SetControlText(control, text);
  }
}
