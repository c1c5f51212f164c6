#include "dialog/dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <cstdio>

#include "platform/app_frame.h"
#include "dialog/qt/dialog_widget.h"
#include "dialog/qt/qt_bridge.h"
#include "dialog/common/window_common.h"

using platform::qt::DialogWidget;
using platform::qt::FromUtf8;
using platform::qt::HandleOf;
using platform::qt::WidgetOf;

// Data exchange.

HWND CDataExchange::PrepareCtrl(int id) {
  m_hLastControl = HandleOf(platform::qt::DialogControl(m_pDlgWnd->m_hWnd, id));
  return m_hLastControl;
}

void CDataExchange::Fail() {
  m_bFailed = true;
  if (!m_bSaveAndValidate) return;
  QWidget* control = WidgetOf(m_hLastControl);
  if (control == nullptr) return;
  control->setFocus(Qt::OtherFocusReason);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
}

namespace platform::window_common {
bool IsLiveWindow(HWND hWnd) { return WidgetOf(hWnd) != nullptr; }

std::string ControlText(HWND control) { return platform::qt::ToUtf8(platform::qt::WidgetText(WidgetOf(control))); }

void SetControlText(HWND control, const std::string& text) {
  platform::qt::SetWidgetText(WidgetOf(control), FromUtf8(text.c_str()));
}
}  // namespace platform::window_common

// Dialogs.

BOOL CDialog::BuildAndInit() {
  const DialogTemplate* tmpl = AfxFindDialogTemplate(m_nTemplateId);
  if (tmpl == nullptr || WidgetOf(m_hWnd) != nullptr) return FALSE;
  QWidget* parent = m_pParentWnd != nullptr ? WidgetOf(m_pParentWnd->m_hWnd) : nullptr;
  auto* widget = new DialogWidget(this, *tmpl, parent);
  m_hWnd = HandleOf(widget);
  m_nModalResult = 0;
  m_bEnded = false;
  if (OnInitDialog()) {
    if (QWidget* first = widget->FirstTabStop()) first->setFocus(Qt::TabFocusReason);
  }
  return TRUE;
}

INT_PTR CDialog::DoModal() {
  if (!BuildAndInit()) return -1;
  auto* widget = dynamic_cast<DialogWidget*>(WidgetOf(m_hWnd));
  // A dialog ended by its own initialisation is never shown.
  if (widget != nullptr && !m_bEnded) widget->exec();
  DestroyWindow();
  return m_nModalResult;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  m_nTemplateId = templateId;
  m_pParentWnd = parent;
  if (!BuildAndInit()) return FALSE;
  if (!m_bEnded) {
    if (QWidget* widget = WidgetOf(m_hWnd)) widget->show();
  }
  return TRUE;
}

BOOL CDialog::DestroyWindow() {
  QWidget* widget = WidgetOf(m_hWnd);
  m_hWnd = nullptr;
  if (widget == nullptr) return FALSE;
  if (auto* dialog = dynamic_cast<DialogWidget*>(widget)) dialog->Orphan();
  delete widget;
  return TRUE;
}

void CDialog::EndDialog(int result) {
  m_nModalResult = result;
  m_bEnded = true;
  if (auto* dialog = dynamic_cast<QDialog*>(WidgetOf(m_hWnd))) dialog->QDialog::done(result);
}

BOOL CDialog::OnInitDialog() {
  if (auto* widget = dynamic_cast<DialogWidget*>(WidgetOf(m_hWnd))) {
    const DialogTemplate& tmpl = widget->Template();
    for (size_t i = 0; i < tmpl.initCount; ++i) {
      if (auto* combo = qobject_cast<QComboBox*>(widget->Control(tmpl.initItems[i].id))) {
        platform::qt::AddComboItem(combo, FromUtf8(tmpl.initItems[i].text));
      }
    }
  }
  UpdateData(FALSE);
  return TRUE;
}

namespace {
// The main window's caption, as on every other window of the program; the
// application's name while there is no main window.
QString MessageBoxTitle() {
  CWinApp* app = AfxGetApp();
  QWidget* main = app != nullptr && app->m_pMainWnd != nullptr ? WidgetOf(app->m_pMainWnd->m_hWnd) : nullptr;
  if (main != nullptr && !main->windowTitle().isEmpty()) return main->windowTitle();
  return app != nullptr && app->m_pszAppName != nullptr ? FromUtf8(app->m_pszAppName)
                                                         : QApplication::applicationName();
}
}  // namespace

int AfxMessageBox(LPCSTR text, UINT type) {
  if (MessageBoxHook hook = platform::window_common::CurrentMessageBoxHook()) return hook(text, type);
  const QString title = MessageBoxTitle();
  QWidget* owner = QApplication::activeModalWidget() != nullptr ? QApplication::activeModalWidget()
                                                                : QApplication::activeWindow();
  const UINT iconType = type & MB_ICONMASK;
  const QMessageBox::Icon icon = iconType == MB_ICONEXCLAMATION ? QMessageBox::Warning
                                 : iconType == MB_ICONQUESTION  ? QMessageBox::Question
                                                                : QMessageBox::NoIcon;
  if ((type & MB_TYPEMASK) == MB_YESNO) {
    QMessageBox box(icon, title, FromUtf8(text), QMessageBox::Yes | QMessageBox::No, owner);
    // Esc and the close box answer No, as on Windows' own box.
    box.setEscapeButton(QMessageBox::No);
    box.setDefaultButton((type & MB_DEFMASK) == MB_DEFBUTTON2 ? QMessageBox::No : QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
  }
  QMessageBox box(icon, title, FromUtf8(text), QMessageBox::Ok, owner);
  box.exec();
  return IDOK;
}
