// What both window-system sides of the dialog platform share: the parts of
// dialogs, message maps and file dialogs that touch no window system.
#pragma once

#include <string>

#include "platform/dialog.h"

namespace platform::window_common {

// A decimal integer with optional blanks around it and an optional sign,
// within the range of int. False leaves *value alone.
bool ParseDialogInteger(const std::string& text, int* value);

// The message box replacement set by AfxSetMessageBoxHook (null when none).
MessageBoxHook CurrentMessageBoxHook();

}  // namespace platform::window_common
