// Serial ports, on both sides. The system's own calls (CreateFileA, the
// Comm calls, ReadFile, WriteFile) come from platform/serial_api.h: the real
// ones on Windows, stand-ins with the same contract on POSIX terminals.
// What the tool needs beyond them is declared once here, and each side
// implements it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/serial_api.h"

// Waits up to limitMs for the first received byte and reads what has come,
// up to count: returns at the first byte or at the limit (*done 0), at once
// for limitMs 0. Acknowledges line errors first (see ClearCommError), so
// that they never stop the read. The read time-outs are as they were
// afterwards. The wait is the driver's, never a polling loop.
BOOL ReadCommWithin(HANDLE h, void* buffer, DWORD count, DWORD* done, DWORD limitMs);

// Writes and returns once the bytes have left the line: their time on the
// wire at the port's rate and frame has passed since the call began and the
// driver's output queue is empty (or has been waited on for a bounded
// number of its own wire times). An answer's limit counts from there.
BOOL SendCommBytes(HANDLE h, const void* buffer, DWORD count, DWORD* done);

// Opens a serial device for the window's port probe, in the manner of the
// standard library's fopen: mode "r" (or "r+"), never blocking, never
// creating anything. Null with errno set: ENOENT when there is no such
// port, EBUSY when another handle holds it, others as the side finds them.
// "COMn" and "\\.\COMn" are accepted.
FILE* PortProbeOpen(const char* name, const char* mode);

namespace platform {
// The port-map folder ("" where the system names its ports).
std::string PortMapDir();

// Turns a device name into the path to open. Returns false for a COM name
// without a valid number ("COM0", "COMx") and when out (outSize bytes with
// the NUL) is too small.
bool ResolvePortName(const char* name, char* out, size_t outSize);
}  // namespace platform
