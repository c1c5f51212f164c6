// On Windows the file dialog's options are the system's own.
#pragma once

#include "platform/win_types.h"

#include <commdlg.h>
