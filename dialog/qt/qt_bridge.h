// What the Qt implementation of the dialog platform shares inside itself:
// handles for widgets and icons, text conversion, and the way to the
// window's thread. Only dialog/qt/ includes this.
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "dialog/window_types.h"

class QComboBox;

namespace platform::qt {

// Window handles. A widget gets a handle once and keeps it until it is
// destroyed; handles are never reused. Window's thread only.
HWND HandleOf(QWidget* widget);
QWidget* WidgetOf(HWND hWnd);

// True on the thread that runs the window system.
bool OnWindowThread();
// Runs fn on the window's thread, after the calls posted before it by the
// same thread. Never waits. Dropped when there is no window system.
void PostToWindowThread(std::function<void()> fn);

inline QString FromUtf8(const char* text) { return QString::fromUtf8(text != nullptr ? text : ""); }
inline std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

// A control's text, whatever its kind.
void SetWidgetText(QWidget* widget, const QString& text);
QString WidgetText(const QWidget* widget);

// Adds an item to a list box without selecting anything, as list controls
// do; returns the item's index.
int AddComboItem(QComboBox* combo, const QString& text);

// Icons loaded from the resource module, by handle.
QIcon IconOf(HICON icon);

// The dialog widget's control by id (null when none).
QWidget* DialogControl(HWND dialog, int id);

// Once the application object exists: Qt's own dialogs (the file dialog,
// message box buttons) speak Chinese like the rest of the window. False
// when Qt's translation is not installed; they then stay in English.
bool InstallChineseTranslation();

// The window keeps no files or settings of its own: Qt's settings, which
// the file dialog would fill with the folders visited, are pointed where
// nothing can be read or written.
void KeepNoSettings();

}  // namespace platform::qt
