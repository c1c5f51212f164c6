// CloseHandle, GetLastError and SetLastError are the system's.
#pragma once

#include "platform/win_types.h"
