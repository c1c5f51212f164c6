// On Windows the window types, messages and styles are the system's own;
// only what its headers leave out is named here.
#pragma once

#include "platform/win_types.h"

#include <commctrl.h>

// Id of a control that has none (documented, not defined by the headers).
constexpr int IDC_STATIC = -1;
