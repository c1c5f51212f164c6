// Serial ports are the system's: CreateFileA("\\.\COMn"), the Comm calls,
// ReadFile and WriteFile. What the shared header adds beyond the system's
// calls is declared here with the same meaning, for Windows names.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/handles.h"

// Opens a port for the window's probe without keeping it: null with errno
// set (ENOENT when there is no such port, EBUSY when another handle holds
// it). "COMn" and "\\.\COMn" are accepted.
FILE* PortProbeOpen(const char* name, const char* mode);

namespace platform {
// Windows has no port-map folder: COM names are the system's. Empty.
std::string PortMapDir();
// "COMn" or "\\.\COMn" (n from 1) -> "\\.\COMn", the form CreateFileA needs
// for every number. False for other names and when out is too small.
bool ResolvePortName(const char* name, char* out, size_t outSize);
}  // namespace platform
