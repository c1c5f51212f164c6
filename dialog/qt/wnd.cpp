#include "dialog/wnd.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>

#include "dialog/qt/dialog_widget.h"
#include "dialog/qt/qt_bridge.h"

using platform::qt::DialogControl;
using platform::qt::FromUtf8;
using platform::qt::HandleOf;
using platform::qt::OnWindowThread;
using platform::qt::PostToWindowThread;
using platform::qt::WidgetOf;

namespace {
const char* const kBigIconProperty = "lorvaneBigIcon";
const char* const kSmallIconProperty = "lorvaneSmallIcon";

void ApplyText(HWND hWnd, const QString& text) {
  if (QWidget* widget = WidgetOf(hWnd)) platform::qt::SetWidgetText(widget, text);
}

void ApplyItemText(HWND dialog, int id, const QString& text) {
  if (QWidget* control = DialogControl(dialog, id)) platform::qt::SetWidgetText(control, text);
}
}  // namespace

void CWnd::SetWindowText(LPCSTR text) {
  const HWND hWnd = m_hWnd;
  const QString value = FromUtf8(text);
  if (OnWindowThread()) {
    ApplyText(hWnd, value);
  } else {
    PostToWindowThread([hWnd, value] { ApplyText(hWnd, value); });
  }
}

void CWnd::GetWindowText(std::string& text) const {
  const QWidget* widget = WidgetOf(m_hWnd);
  text = widget != nullptr ? platform::qt::ToUtf8(platform::qt::WidgetText(widget)) : std::string();
}

void CWnd::SetCueBanner(LPCSTR text) {
  if (auto* line = qobject_cast<QLineEdit*>(WidgetOf(m_hWnd))) line->setPlaceholderText(FromUtf8(text));
}

namespace {
QString TimerName(UINT_PTR id) { return QStringLiteral("lorvane-timer-%1").arg(static_cast<qulonglong>(id)); }
}  // namespace

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs) {
  QWidget* widget = WidgetOf(m_hWnd);
  if (widget == nullptr || id == 0) return 0;
  auto* timer = widget->findChild<QTimer*>(TimerName(id), Qt::FindDirectChildrenOnly);
  if (timer == nullptr) {
    // The timer belongs to the window: it goes with it, and never calls an
    // object whose window has gone.
    timer = new QTimer(widget);
    timer->setObjectName(TimerName(id));
    const HWND hWnd = m_hWnd;
    QObject::connect(timer, &QTimer::timeout, widget, [this, hWnd, id] {
      if (m_hWnd == hWnd) OnTimer(id);
    });
  }
  timer->start(static_cast<int>(elapseMs));
  return id;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
  QWidget* widget = WidgetOf(m_hWnd);
  auto* timer = widget != nullptr ? widget->findChild<QTimer*>(TimerName(id), Qt::FindDirectChildrenOnly) : nullptr;
  if (timer == nullptr) return FALSE;
  delete timer;
  return TRUE;
}

void CWnd::SetToolTip(LPCSTR text) {
  m_strToolTip = text != nullptr ? text : "";
  if (QWidget* widget = WidgetOf(m_hWnd)) widget->setToolTip(FromUtf8(m_strToolTip.c_str()));
}

std::string CWnd::GetToolTip() const { return m_strToolTip; }

BOOL CWnd::EnableWindow(BOOL enable) {
  QWidget* widget = WidgetOf(m_hWnd);
  if (widget == nullptr) return FALSE;
  const BOOL wasDisabled = widget->isEnabled() ? FALSE : TRUE;
  widget->setEnabled(enable != FALSE);
  return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
  const QWidget* widget = WidgetOf(m_hWnd);
  return widget != nullptr && widget->isEnabled() ? TRUE : FALSE;
}

BOOL CWnd::ShowWindow(int command) {
  QWidget* widget = WidgetOf(m_hWnd);
  if (widget == nullptr) return FALSE;
  const BOOL wasVisible = widget->isHidden() ? FALSE : TRUE;
  widget->setVisible(command != SW_HIDE);
  return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
  const QWidget* widget = WidgetOf(m_hWnd);
  return widget != nullptr && widget->isVisible() ? TRUE : FALSE;
}

BOOL CWnd::IsIconic() const {
  const QWidget* widget = WidgetOf(m_hWnd);
  return widget != nullptr && widget->isMinimized() ? TRUE : FALSE;
}

void CWnd::GetClientRect(RECT* rect) const {
  if (rect == nullptr) return;
  const QWidget* widget = WidgetOf(m_hWnd);
  const QRect r = widget != nullptr ? widget->rect() : QRect();
  *rect = RECT{0, 0, r.width(), r.height()};
}

int CWnd::GetDlgCtrlID() const {
  const QWidget* widget = WidgetOf(m_hWnd);
  if (widget == nullptr) return 0;
  auto* dialog = dynamic_cast<const platform::qt::DialogWidget*>(widget->parentWidget());
  if (dialog == nullptr) return 0;
  const DialogTemplate& tmpl = dialog->Template();
  for (size_t i = 0; i < tmpl.itemCount; ++i) {
    if (tmpl.items[i].id != IDC_STATIC && dialog->Control(tmpl.items[i].id) == widget) return tmpl.items[i].id;
  }
  return 0;
}

CWnd* CWnd::SetFocus() {
  if (QWidget* widget = WidgetOf(m_hWnd)) widget->setFocus(Qt::OtherFocusReason);
  return nullptr;
}

void CWnd::Invalidate(BOOL) {
  if (QWidget* widget = WidgetOf(m_hWnd)) widget->update();
}

void CWnd::UpdateWindow() {
  if (QWidget* widget = WidgetOf(m_hWnd)) widget->repaint();
}

CWnd* CWnd::GetDlgItem(int id) const {
  QWidget* control = DialogControl(m_hWnd, id);
  if (control == nullptr) return nullptr;
  std::unique_ptr<CWnd>& item = m_items[id];
  if (!item) item = std::make_unique<CWnd>();
  item->m_hWnd = HandleOf(control);
  return item.get();
}

void CWnd::SetDlgItemText(int id, LPCSTR text) {
  const HWND hWnd = m_hWnd;
  const QString value = FromUtf8(text);
  if (OnWindowThread()) {
    ApplyItemText(hWnd, id, value);
  } else {
    PostToWindowThread([hWnd, id, value] { ApplyItemText(hWnd, id, value); });
  }
}

int CWnd::GetDlgItemText(int id, std::string& text) const {
  const QWidget* control = DialogControl(m_hWnd, id);
  text = control != nullptr ? platform::qt::ToUtf8(platform::qt::WidgetText(control)) : std::string();
  return static_cast<int>(text.size());
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
  QWidget* widget = WidgetOf(m_hWnd);
  if (widget == nullptr) return nullptr;
  const char* property = bigIcon ? kBigIconProperty : kSmallIconProperty;
  HICON previous = GetIcon(bigIcon);
  widget->setProperty(property, QVariant::fromValue<qulonglong>(reinterpret_cast<uintptr_t>(icon)));
  // One picture serves both sizes here; the window system scales it.
  widget->setWindowIcon(platform::qt::IconOf(icon));
  return previous;
}

HICON CWnd::GetIcon(BOOL bigIcon) const {
  const QWidget* widget = WidgetOf(m_hWnd);
  if (widget == nullptr) return nullptr;
  const QVariant value = widget->property(bigIcon ? kBigIconProperty : kSmallIconProperty);
  return value.isValid() ? reinterpret_cast<HICON>(static_cast<uintptr_t>(value.toULongLong())) : nullptr;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM) {
  if (message != WM_ICONERASEBKGND) return 0;
  QWidget* widget = WidgetOf(m_hWnd);
  auto* painter = reinterpret_cast<QPainter*>(wParam);
  if (widget == nullptr || painter == nullptr) return 0;
  painter->fillRect(widget->rect(), widget->palette().window());
  return 1;
}

void CWnd::OnPaint() {
  if (auto* dialog = dynamic_cast<platform::qt::DialogWidget*>(WidgetOf(m_hWnd))) dialog->DefaultPaint();
}

// Controls.

void CButton::SetCheck(int state) {
  if (auto* button = qobject_cast<QAbstractButton*>(WidgetOf(m_hWnd))) button->setChecked(state == BST_CHECKED);
}

int CButton::GetCheck() const {
  auto* button = qobject_cast<QAbstractButton*>(WidgetOf(m_hWnd));
  return button != nullptr && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CProgressCtrl::SetRange(short lower, short upper) {
  if (auto* bar = qobject_cast<QProgressBar*>(WidgetOf(m_hWnd))) bar->setRange(lower, upper);
}

void CProgressCtrl::GetRange(int& lower, int& upper) const {
  auto* bar = qobject_cast<QProgressBar*>(WidgetOf(m_hWnd));
  lower = bar != nullptr ? bar->minimum() : 0;
  upper = bar != nullptr ? bar->maximum() : 0;
}

namespace {
int ApplyPos(HWND hWnd, int pos) {
  auto* bar = qobject_cast<QProgressBar*>(WidgetOf(hWnd));
  if (bar == nullptr) return 0;
  const int previous = bar->value();
  // The bar keeps a position outside its range at the nearest end.
  bar->setValue(std::clamp(pos, bar->minimum(), bar->maximum()));
  return previous;
}
}  // namespace

int CProgressCtrl::SetPos(int pos) {
  const HWND hWnd = m_hWnd;
  if (OnWindowThread()) return ApplyPos(hWnd, pos);
  PostToWindowThread([hWnd, pos] { ApplyPos(hWnd, pos); });
  return 0;
}

int CProgressCtrl::GetPos() const {
  auto* bar = qobject_cast<QProgressBar*>(WidgetOf(m_hWnd));
  return bar != nullptr ? bar->value() : 0;
}

int CComboBox::AddString(LPCSTR text) {
  auto* combo = qobject_cast<QComboBox*>(WidgetOf(m_hWnd));
  if (combo == nullptr) return CB_ERR;
  return platform::qt::AddComboItem(combo, FromUtf8(text));
}

int CComboBox::GetCount() const {
  auto* combo = qobject_cast<QComboBox*>(WidgetOf(m_hWnd));
  return combo != nullptr ? combo->count() : 0;
}

int CComboBox::GetCurSel() const {
  auto* combo = qobject_cast<QComboBox*>(WidgetOf(m_hWnd));
  if (combo == nullptr || combo->currentIndex() < 0) return CB_ERR;
  // Text typed over the selected item leaves no item selected.
  if (combo->isEditable() && combo->currentText() != combo->itemText(combo->currentIndex())) return CB_ERR;
  return combo->currentIndex();
}

int CComboBox::SetCurSel(int index) {
  auto* combo = qobject_cast<QComboBox*>(WidgetOf(m_hWnd));
  if (combo == nullptr) return CB_ERR;
  if (index < 0 || index >= combo->count()) {
    combo->setCurrentIndex(-1);
    return CB_ERR;
  }
  combo->setCurrentIndex(index);
  return index;
}

void CComboBox::GetLBText(int index, std::string& text) const {
  auto* combo = qobject_cast<QComboBox*>(WidgetOf(m_hWnd));
  text = combo != nullptr && index >= 0 && index < combo->count() ? platform::qt::ToUtf8(combo->itemText(index))
                                                                  : std::string();
}

void CComboBox::ResetContent() {
  if (auto* combo = qobject_cast<QComboBox*>(WidgetOf(m_hWnd))) combo->clear();
}
