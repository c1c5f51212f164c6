// MultiByteToWideChar and WideCharToMultiByte are the system's: CP_ACP is
// the real ANSI code page of the machine (936 on Chinese Windows). WCHAR is
// the system's 16-bit wchar_t.
#pragma once

#include "platform/handles.h"
