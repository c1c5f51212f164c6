// What both window-system sides of the dialog platform share: the parts of
// dialogs, message maps and file dialogs that touch no window system.
#pragma once

#include <string>

#include "dialog/dialog.h"

namespace platform::window_common {

// A decimal integer with optional blanks around it and an optional sign,
// within the range of int. False leaves *value alone.
bool ParseDialogInteger(const std::string& text, int* value);

// The message box replacement set by AfxSetMessageBoxHook (null when none).
MessageBoxHook CurrentMessageBoxHook();

// What each window system provides for the data exchange (DDX_Text,
// DDX_Control), which is written once on top of them.
// Whether a handle names a control that is still there.
bool IsLiveWindow(HWND hWnd);
// A control's text in UTF-8, and its replacement; hWnd is a live control.
std::string ControlText(HWND control);
void SetControlText(HWND control, const std::string& text);

}  // namespace platform::window_common
