/*
 * Turns a typed COM name into the device path that Windows opens, and opens a port as a stdio
 * stream. PortProbeOpen checks its arguments, takes the path from ResolvePortName, then wraps one
 * CreateFileA handle first in a C descriptor and then in a FILE. Failures up to the descriptor set
 * errno here.
 */
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/serial.h"

namespace {

// n of "COMn" or "\\.\COMn" (case as typed, n from 1), else 0.
int ComNumberOf(const char* name) {
  static const char kDevicePrefix[] = "\\\\.\\";
  if (std::strncmp(name, kDevicePrefix, sizeof kDevicePrefix - 1) == 0) name += sizeof kDevicePrefix - 1;
  // The first digit is checked by hand because strtol alone would also take blanks, signs and
  // leading zeros: "COM 3", "COM+3" and "COM03" all give 0.
  if (_strnicmp(name, "COM", 3) != 0 || name[3] < '1' || name[3] > '9') return 0;
  char* end = nullptr;
  const long n = std::strtol(name + 3, &end, 10);
  return *end == '\0' && n > 0 && n <= 255 ? static_cast<int>(n) : 0;
}

}  // namespace

namespace platform {

std::string PortMapDir() { return std::string(); }

bool ResolvePortName(const char* name, char* out, size_t outSize) {
  if (name == nullptr || out == nullptr || outSize == 0) return false;
  const int number = ComNumberOf(name);
  if (number == 0) return false;
  // The prefix is needed from COM10 up, where the bare name does not open.
  const int written = std::snprintf(out, outSize, "\\\\.\\COM%d", number);
  return written > 0 && static_cast<size_t>(written) < outSize;
}

}  // namespace platform

FILE* PortProbeOpen(const char* name, const char* mode) {
  char path[32];
  if (name == nullptr || mode == nullptr || mode[0] != 'r') {
    errno = EINVAL;
    return nullptr;
  }
  if (!platform::ResolvePortName(name, path, sizeof path)) {
    errno = ENOENT;
    return nullptr;
  }
  const bool write = std::strchr(mode, '+') != nullptr;
  HANDLE h = CreateFileA(path, GENERIC_READ | (write ? GENERIC_WRITE : 0), 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = platform::HeldElsewhere(GetLastError()) ? EBUSY : ENOENT;
    return nullptr;
  }
  // On success the descriptor owns the handle, so from here _close or fclose releases it, not
  // CloseHandle.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), write ? _O_RDWR : _O_RDONLY);
  if (fd < 0) {
    CloseHandle(h);
    errno = EMFILE;
    return nullptr;
  }
  FILE* file = _fdopen(fd, mode);
  if (file == nullptr) _close(fd);
  return file;
}
