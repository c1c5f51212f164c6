// Serial ports are the system's: CreateFileA("\\.\COMn"), the Comm calls,
// ReadFile and WriteFile. What the shared header adds beyond the system's
// calls is declared here with the same meaning, for Windows names.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/handles.h"

// Waits until at least one received byte can be read, at most limitMs:
// TRUE as soon as one can (also when it was already there), FALSE when the
// limit passed with none, and FALSE at once when the port fails (the
// reason from ClearCommError in GetLastError). Reads nothing and leaves the
// read time-outs alone.
BOOL WaitCommInput(HANDLE h, DWORD limitMs);

// Opens a port for the window's probe, as fopen would (mode "r" or "r+"):
// null with errno set (ENOENT when there is no such port, EBUSY when
// another handle holds it). "COMn" and "\\.\COMn" are accepted.
FILE* PortProbeOpen(const char* name, const char* mode);

namespace platform {
constexpr bool kHasPortMap = false;
// Windows has no port-map folder: COM names are the system's. Empty.
std::string PortMapDir();
// True for the errors of an open that another handle keeps out: "access
// denied" for a COM port; a sharing violation means the same.
inline bool HeldElsewhere(DWORD error) { return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION; }
// "COMn" or "\\.\COMn" (n from 1) -> "\\.\COMn", the form CreateFileA needs
// for every number. False for other names and when out is too small.
bool ResolvePortName(const char* name, char* out, size_t outSize);
}  // namespace platform
