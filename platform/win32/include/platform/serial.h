// Serial ports are the system's: CreateFileA("\\.\COMn"), the Comm calls,
// ReadFile and WriteFile. What the shared header adds beyond the system's
// calls is declared here with the same meaning, for Windows names.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/handles.h"

// Waits in the driver up to limitMs for the first received byte and reads
// what has come, up to count: returns at the first byte or at the limit
// (*done 0), at once for limitMs 0. Acknowledges line errors first (see
// ClearCommError), so that they never stop the read. The read time-outs
// are as they were afterwards.
BOOL ReadCommWithin(HANDLE h, void* buffer, DWORD count, DWORD* done, DWORD limitMs);

// Writes and returns once the bytes have left the line: their time on the
// wire at the port's rate and frame has passed since the call began and the
// driver's output queue is empty (or has been waited on for a bounded
// number of its own wire times). WriteFile returns when they are queued.
BOOL SendCommBytes(HANDLE h, const void* buffer, DWORD count, DWORD* done);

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
