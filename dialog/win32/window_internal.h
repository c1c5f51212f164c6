// What the Win32 side of the dialog platform shares inside itself. Only
// dialog/win32/ includes this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dialog/dialog_template.h"
#include "platform/win32/utf8.h"

namespace platform::win32 {

// The text of a window, in UTF-8.
std::string WindowTextOf(HWND hWnd);

// The in-memory DLGTEMPLATEEX for DialogBoxIndirectParamW: the template's
// sizes in dialog units, its controls as the system's own classes.
std::vector<WORD> TemplateBytes(const DialogTemplate& tmpl);

// Posted to a dialog: run the calls queued for the dialog's thread.
constexpr UINT kRunPostedMessage = WM_APP + 0x10;
void RunPosted();

// Inside a paint handler: the window being painted (null elsewhere).
HWND PaintingWindow();

}  // namespace platform::win32
