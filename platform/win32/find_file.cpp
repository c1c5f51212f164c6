#include "platform/find_file.h"

#include <cstring>

HANDLE FindFirstFileUtf8(LPCSTR name, WIN32_FIND_DATAA* data) {
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
  if (n <= 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  WCHAR* wide = new WCHAR[static_cast<size_t>(n)];
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, n);
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(wide, &found);
  delete[] wide;
  if (find == INVALID_HANDLE_VALUE) return find;
  std::memset(data, 0, sizeof *data);
  data->dwFileAttributes = found.dwFileAttributes;
  data->ftCreationTime = found.ftCreationTime;
  data->ftLastAccessTime = found.ftLastAccessTime;
  data->ftLastWriteTime = found.ftLastWriteTime;
  data->nFileSizeHigh = found.nFileSizeHigh;
  data->nFileSizeLow = found.nFileSizeLow;
  // A name too long for the narrow field is left empty: callers use the size.
  const int got = WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, data->cFileName, MAX_PATH, nullptr, nullptr);
  if (got == 0) data->cFileName[0] = '\0';
  return find;
}
