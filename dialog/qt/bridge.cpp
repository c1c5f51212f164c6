#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QThread>
#include <unordered_map>

#include "dialog/qt/dialog_widget.h"
#include "dialog/qt/qt_bridge.h"

namespace platform::qt {
namespace {
const char* const kHandleProperty = "lorvaneHwnd";

// Handle -> widget, touched only on the window's thread.
std::unordered_map<uintptr_t, QWidget*>& Registry() {
  static std::unordered_map<uintptr_t, QWidget*> registry;
  return registry;
}
uintptr_t g_nextHandle = 0x100;
}  // namespace

HWND HandleOf(QWidget* widget) {
  if (widget == nullptr) return nullptr;
  const QVariant known = widget->property(kHandleProperty);
  if (known.isValid()) return reinterpret_cast<HWND>(static_cast<uintptr_t>(known.toULongLong()));
  const uintptr_t handle = g_nextHandle++;
  Registry()[handle] = widget;
  widget->setProperty(kHandleProperty, QVariant::fromValue<qulonglong>(handle));
  QObject::connect(widget, &QObject::destroyed, [handle] { Registry().erase(handle); });
  return reinterpret_cast<HWND>(handle);
}

QWidget* WidgetOf(HWND hWnd) {
  if (hWnd == nullptr || !OnWindowThread()) return nullptr;
  auto it = Registry().find(reinterpret_cast<uintptr_t>(hWnd));
  return it == Registry().end() ? nullptr : it->second;
}

bool OnWindowThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

void PostToWindowThread(std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  // Posted events to one receiver from one thread are delivered in order.
  QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void SetWidgetText(QWidget* widget, const QString& text) {
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(text);
  } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    line->setText(text);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
    plain->setPlainText(text);
  } else if (auto* combo = qobject_cast<QComboBox*>(widget); combo != nullptr && combo->isEditable()) {
    combo->setEditText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(text);
  } else {
    // A top-level window's caption; for controls that show no text (a
    // progress bar) the text is only kept.
    widget->setWindowTitle(text);
  }
}

QString WidgetText(const QWidget* widget) {
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (auto* line = qobject_cast<const QLineEdit*>(widget)) return line->text();
  if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return plain->toPlainText();
  if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->currentText();
  if (auto* group = qobject_cast<const QGroupBox*>(widget)) return group->title();
  return widget->windowTitle();
}

int AddComboItem(QComboBox* combo, const QString& text) {
  // Qt selects the first item added to an empty box; the list controls
  // this stands in for select nothing until told to.
  const int selected = combo->currentIndex();
  combo->addItem(text);
  if (selected < 0) combo->setCurrentIndex(-1);
  return combo->count() - 1;
}

QWidget* DialogControl(HWND dialog, int id) {
  auto* widget = dynamic_cast<DialogWidget*>(WidgetOf(dialog));
  return widget == nullptr ? nullptr : widget->Control(id);
}

}  // namespace platform::qt
