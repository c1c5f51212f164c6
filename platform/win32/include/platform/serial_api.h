// Serial ports are the system's: CreateFileA("\\.\COMn"), the Comm calls,
// ReadFile and WriteFile. Beyond them, what only Windows has.
#pragma once

#include "platform/handles.h"

namespace platform {
constexpr bool kHasPortMap = false;
// Windows has no port-map folder: COM names are the system's.
// True for the errors of an open that another handle keeps out: "access
// denied" for a COM port; a sharing violation means the same.
inline bool HeldElsewhere(DWORD error) { return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION; }
// ResolvePortName: "COMn" or "\\.\COMn" (n from 1) -> "\\.\COMn", the form
// CreateFileA needs for every number.
}  // namespace platform
