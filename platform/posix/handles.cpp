/*
 * Keeps the last error code and turns handles back into the objects they stand for. CloseHandle
 * deletes the object, so a handle must not be used afterwards.
 */
#include "platform/handles.h"

#include <cerrno>

namespace {
// One code per thread, so a failure elsewhere cannot overwrite it before it is read.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

namespace platform {
HANDLE ToHandle(KernelObject* obj) { return static_cast<HANDLE>(obj); }

DWORD ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY:
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOTTY:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case ENXIO:
    case ENODEV: return ERROR_DEVICE_NOT_CONNECTED;
    case EIO: return ERROR_IO_DEVICE;
    // Codes without a case above become a general failure, never success.
    default: return ERROR_GEN_FAILURE;
  }
}
}  // namespace platform

BOOL CloseHandle(HANDLE h) {
  platform::KernelObject* obj = platform::FromHandle<platform::KernelObject>(h);
  if (obj == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete obj;
  // Success leaves the last error as it was.
  return TRUE;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }
