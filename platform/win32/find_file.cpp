/*
 * Looks up a file by UTF-8 name through the wide system call and copies the result into the narrow
 * structure, with the found name turned back into UTF-8.
 */
#include "platform/find_file.h"

#include <cstring>
#include <string>

#include "platform/win32/utf8.h"

HANDLE FindFirstFileUtf8(LPCSTR name, WIN32_FIND_DATAA* data) {
  const std::wstring wide = platform::win32::Wide(name);
  if (wide.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(wide.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return find;
  // Reached only on success, so a failed search leaves data untouched. The zeros also leave
  // cFileName an empty string when the name below is not copied.
  std::memset(data, 0, sizeof *data);
  data->dwFileAttributes = found.dwFileAttributes;
  data->ftCreationTime = found.ftCreationTime;
  data->ftLastAccessTime = found.ftLastAccessTime;
  data->ftLastWriteTime = found.ftLastWriteTime;
  data->nFileSizeHigh = found.nFileSizeHigh;
  data->nFileSizeLow = found.nFileSizeLow;
  // A name too long for the narrow field is left empty: callers use the size.
  const std::string utf8 = platform::win32::Utf8(found.cFileName);
  if (utf8.size() < sizeof data->cFileName) std::memcpy(data->cFileName, utf8.c_str(), utf8.size() + 1);
  return find;
}
