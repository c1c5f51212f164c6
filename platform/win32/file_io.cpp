#include "platform/file_io.h"

#include <sys/stat.h>
#include <wchar.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/win32/utf8.h"

namespace platform {

FILE* OpenFileUtf8(const char* path, const char* mode) {
  const std::wstring widePath = win32::Wide(path);
  const std::wstring wideMode = win32::Wide(mode);
  if (widePath.empty() || wideMode.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  return _wfopen(widePath.c_str(), wideMode.c_str());
}

PathFacts InspectPath(const char* path) {
  PathFacts facts;
  const std::wstring wide = win32::Wide(path);
  struct _stat64 st;
  if (wide.empty() || _wstat64(wide.c_str(), &st) != 0) {
    facts.error = wide.empty() ? ENOENT : errno;
    return facts;
  }
  facts.exists = true;
  facts.directory = (st.st_mode & _S_IFMT) == _S_IFDIR;
  facts.regular = (st.st_mode & _S_IFMT) == _S_IFREG;
  facts.size = static_cast<int64_t>(st.st_size);
  facts.readable = _waccess(wide.c_str(), 4) == 0;
  if (!facts.readable) facts.error = errno;
  return facts;
}

}  // namespace platform
