/*
 * Looks up a single path with stat and fills in the find data from it. Wildcards are not expanded:
 * a '*' is taken as part of the name. The returned handle carries no search state and exists to be
 * given to FindClose.
 */
#include "platform/find_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
class FindObject : public platform::KernelObject {};
}  // namespace

HANDLE FindFirstFileA(LPCSTR name, WIN32_FIND_DATAA* data) {
  if (name == nullptr || data == nullptr || name[0] == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  struct stat info;
  if (stat(name, &info) != 0) {
    SetLastError(errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const uint64_t size = S_ISDIR(info.st_mode) ? 0 : static_cast<uint64_t>(info.st_size);
  data->dwFileAttributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  // The size is split into two 32-bit halves: 5 GiB (0x140000000) gives high 1 and low 0x40000000.
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  const char* slash = std::strrchr(name, '/');
  snprintf(data->cFileName, sizeof data->cFileName, "%s", slash != nullptr ? slash + 1 : name);
  SetLastError(ERROR_SUCCESS);
  return platform::ToHandle(new FindObject);
}

BOOL FindClose(HANDLE find) {
  FindObject* object = platform::FromHandle<FindObject>(find);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete object;
  return TRUE;
}
