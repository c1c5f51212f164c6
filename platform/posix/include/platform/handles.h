// Kernel object handles: one HANDLE type for files (serial devices),
// events and threads, closed by CloseHandle, with a per-thread last error.
#pragma once

#include "platform/win_types.h"

namespace platform {
// Every object reachable through a HANDLE derives from this.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

// Handle <-> object. A null or invalid handle gives nullptr.
HANDLE ToHandle(KernelObject* obj);
template <typename T>
T* FromHandle(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  return dynamic_cast<T*>(static_cast<KernelObject*>(h));
}

// Maps a POSIX errno value to the platform error code shown in messages.
DWORD ErrorFromErrno(int err);
}  // namespace platform

BOOL CloseHandle(HANDLE h);
DWORD GetLastError();
void SetLastError(DWORD code);
