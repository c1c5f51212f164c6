/*
 * Opens, inspects and identifies files for callers that hold UTF-8 names and read errno. Each name
 * is first converted to UTF-16, and an empty conversion ends the call before the system sees it.
 * Identity is the volume's serial number with the file's index, so two names for one file compare
 * equal; CreateOutputFile uses this to spare the files its caller wants kept.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <wchar.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/win32/utf8.h"

namespace platform {
namespace {
// The C runtime calls a sharing violation EACCES, as if permissions forbade it.
bool HeldByAnother(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// Lock errors are taken out before the switch, so a file in use gives EBUSY; a code not listed
// becomes EIO.
int ErrnoOf(DWORD error) {
  if (HeldByAnother(error)) return EBUSY;
  switch (error) {
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    default: return EIO;
  }
}
}  // namespace

FILE* OpenFileUtf8(const char* path, const char* mode) {
  const std::wstring widePath = win32::Wide(path);
  const std::wstring wideMode = win32::Wide(mode);
  if (widePath.empty() || wideMode.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  // _wfopen can fail before it reaches the system, and a sharing violation left by an earlier call
  // would then pass for EBUSY.
  SetLastError(0);
  FILE* file = _wfopen(widePath.c_str(), wideMode.c_str());
  if (file == nullptr && HeldByAnother(GetLastError())) errno = EBUSY;
  return file;
}

PathFacts InspectPath(const char* path) {
  PathFacts facts;
  const std::wstring wide = win32::Wide(path);
  struct _stat64 st;
  if (wide.empty() || _wstat64(wide.c_str(), &st) != 0) {
    // With an empty name _wstat64 never ran, so errno would be stale.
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

namespace {
FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity id;
  id.known = true;
  id.volume = info.dwVolumeSerialNumber;
  // Widened before the shift, or the high half would be lost: high 1 and low 2 give 0x100000002.
  id.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return id;
}
}  // namespace

FileIdentity IdentifyFile(const char* path) {
  const std::wstring wide = win32::Wide(path);
  if (wide.empty()) return FileIdentity();
  // No access asked: the identity is readable even of a file held open.
  HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FileIdentity();
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  return ok ? IdentityOf(info) : FileIdentity();
}

FileIdentity IdentifyStream(FILE* stream) {
  if (stream == nullptr) return FileIdentity();
  const intptr_t handle = _get_osfhandle(_fileno(stream));
  // -1 marks a bad descriptor, -2 a standard stream with no file behind it.
  if (handle == -1 || handle == -2) return FileIdentity();
  // The handle stays the stream's own, so it is not closed here.
  HANDLE h = reinterpret_cast<HANDLE>(handle);
  if (GetFileType(h) != FILE_TYPE_DISK) return FileIdentity();
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(h, &info) != 0 ? IdentityOf(info) : FileIdentity();
}

// Works before the file exists, as only its folder is looked up: "out\Log.TXT." gives the identity
// of "out\" and the name "log.txt". The path must not be null.
FilePlace PlaceOfFile(const char* path) {
  const std::string text = path;
  const size_t cut = text.find_last_of("\\/:");
  std::string folder = cut == std::string::npos ? "." : text.substr(0, cut + 1);
  // "C:" alone is the current folder of drive C.
  if (cut != std::string::npos && text[cut] == ':') folder += ".";
  FilePlace place;
  // A folder can be opened there only thanks to FILE_FLAG_BACKUP_SEMANTICS.
  place.folder = IdentifyFile(folder.c_str());
  std::string name = cut == std::string::npos ? text : text.substr(cut + 1);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  place.name = name;
  return place;
}

// OPEN_ALWAYS leaves old contents in place until the checks on the open handle have passed, so a
// refused file loses nothing.
FILE* CreateOutputFile(const char* path, bool privateFile, const std::vector<FileIdentity>& keep) {
  const std::wstring wide = win32::Wide(path);
  if (wide.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  // The reparse point itself is opened, not what it points at, and refused.
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = ErrnoOf(GetLastError());
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info;
  int error = GetFileInformationByHandle(h, &info) != 0 ? 0 : EIO;
  if (error == 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) error = ELOOP;
  for (const FileIdentity& input : keep) {
    if (error == 0 && IdentityOf(info) == input) error = EEXIST;
  }
  // A fresh handle stands at offset 0, so this empties the file.
  if (error == 0 && GetFileType(h) == FILE_TYPE_DISK && SetEndOfFile(h) == 0) error = EIO;
  // From here the descriptor owns h: _close ends both, and CloseHandle is right only while there
  // is no descriptor.
  const int fd = error == 0 ? _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_TEXT) : -1;
  if (fd < 0) {
    CloseHandle(h);
    errno = error != 0 ? error : EIO;
    return nullptr;
  }
  FILE* file = _fdopen(fd, "w");
  if (file == nullptr) _close(fd);
  return file;
}

}  // namespace platform
