// Serial device names: the port map, the COM-name resolver and the
// window's port probe.
#include <fcntl.h>
#include <linux/serial.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/posix/serial_probe.h"
#include "platform/serial.h"

namespace {
// The highest COM number the original platform knows.
constexpr long kMaxComNumber = 256;

enum class NameKind { kPath, kBadCom, kCom };

bool AllDigits(const char* p) {
  if (*p == '\0') return false;
  for (; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

// "COMn" or "\\.\COMn" in either case, n from 1 without sign or leading
// zeros. "COM" with a signed number (an unset port, "COM-1") is a bad COM
// name; "COM" followed by anything else is an ordinary path. A name with
// the device prefix is never a path.
NameKind Classify(const char* name, int* number) {
  const char* p = name;
  const bool prefixed = std::strncmp(p, "\\\\.\\", 4) == 0;
  if (prefixed) p += 4;
  if (strncasecmp(p, "COM", 3) != 0) return prefixed ? NameKind::kBadCom : NameKind::kPath;
  p += 3;
  const bool sign = (*p == '-' || *p == '+');
  if (!AllDigits(sign ? p + 1 : p)) return prefixed ? NameKind::kBadCom : NameKind::kPath;
  if (sign || *p == '0' || std::strlen(p) > 3) return NameKind::kBadCom;
  long n = std::strtol(p, nullptr, 10);
  if (n < 1 || n > kMaxComNumber) return NameKind::kBadCom;
  *number = static_cast<int>(n);
  return NameKind::kCom;
}

bool Copy(const char* text, char* out, size_t outSize) {
  int len = std::snprintf(out, outSize, "%s", text);
  return len >= 0 && static_cast<size_t>(len) < outSize;
}
}  // namespace

namespace platform {
namespace posix {
// A /dev/ttyS node exists for every possible UART, fitted or not. The
// driver says "unknown" for an empty slot, and a terminal that cannot work
// fails even a zero-length read with EIO. Other files count as present.
bool DeviceBehind(int fd) {
  if (!isatty(fd)) return true;
  serial_struct info{};
  if (ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type == PORT_UNKNOWN) return false;
  char none = 0;
  return !(read(fd, &none, 0) < 0 && errno == EIO);
}

bool TerminalOnly(int fd) {
  // Character device numbers fixed by the kernel's device list.
  constexpr unsigned kVirtualConsoleMajor = 4;  // tty0..tty63; 64 and up are the built-in UARTs
  constexpr unsigned kVirtualConsoleLast = 63;
  constexpr unsigned kTtyAliasMajor = 5;        // 0 /dev/tty, 1 /dev/console, 2 /dev/ptmx
  constexpr unsigned kPtyMasterMajor = 128;     // 128..135: masters opened through /dev/ptmx
  constexpr unsigned kPtyMasterLastMajor = 135;
  constexpr unsigned kOldPtyMasterMajor = 2;    // BSD-style /dev/pty* masters
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned maj = major(st.st_rdev);
  const unsigned min = minor(st.st_rdev);
  return (maj == kVirtualConsoleMajor && min <= kVirtualConsoleLast) || (maj == kTtyAliasMajor && min <= 2) ||
         maj == kOldPtyMasterMajor || (maj >= kPtyMasterMajor && maj <= kPtyMasterLastMajor);
}
}  // namespace posix

std::string PortMapDir() {
  const char* dir = std::getenv("LORVANE_PORTS");
  if (dir != nullptr && *dir != '\0') return dir;
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.config/lorvane/ports";
  return std::string();
}

bool ResolvePortName(const char* name, char* out, size_t outSize) {
  if (name == nullptr || out == nullptr || outSize == 0) return false;
  int number = 0;
  switch (Classify(name, &number)) {
    case NameKind::kBadCom: return false;
    case NameKind::kPath: return Copy(name, out, outSize);
    case NameKind::kCom: break;
  }
  const std::string dir = PortMapDir();
  if (!dir.empty()) {
    const std::string link = dir + "/com" + std::to_string(number);
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0) return Copy(link.c_str(), out, outSize);
  }
  return Copy(("/dev/ttyS" + std::to_string(number - 1)).c_str(), out, outSize);
}
}  // namespace platform

FILE* PortProbeOpen(const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr || mode[0] != 'r') {
    errno = EINVAL;
    return nullptr;
  }
  char path[PATH_MAX];
  if (!platform::ResolvePortName(name, path, sizeof path)) {
    errno = ENOENT;
    return nullptr;
  }
  const int access = std::strchr(mode, '+') != nullptr ? O_RDWR : O_RDONLY;
  const int fd = open(path, access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // A device held through CreateFileA is in use, as on the original
  // platform, where such a device cannot be opened a second time.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
    close(fd);
    errno = EBUSY;
    return nullptr;
  }
  if (!platform::posix::DeviceBehind(fd)) {
    close(fd);
    errno = ENODEV;
    return nullptr;
  }
  FILE* file = fdopen(fd, mode);
  if (file == nullptr) {
    const int err = errno;
    close(fd);
    errno = err;
  }
  return file;
}
