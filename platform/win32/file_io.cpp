#include "platform/file_io.h"

#include <sys/stat.h>
#include <wchar.h>
#include <windows.h>

#include <cerrno>
#include <string>

namespace platform {

namespace {
// Empty for a text that is not UTF-8 (no file has such a name here).
std::wstring Wide(const char* utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, &wide[0], n);
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}
}  // namespace

FILE* OpenFileUtf8(const char* path, const char* mode) {
  const std::wstring widePath = Wide(path);
  const std::wstring wideMode = Wide(mode);
  if (widePath.empty() || wideMode.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  return _wfopen(widePath.c_str(), wideMode.c_str());
}

PathFacts InspectPath(const char* path) {
  PathFacts facts;
  const std::wstring wide = Wide(path);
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
