// The terminals a process is tied to, by device number.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/posix/serial_probe.h"

namespace {

// The device numbers an open terminal goes by: its node's, and the one
// behind it where the node is an alias (/dev/tty, /dev/console).
std::vector<dev_t> DevicesOf(int fd) {
  std::vector<dev_t> devices;
  struct stat st {};
  if (isatty(fd) != 1 || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return devices;
  devices.push_back(st.st_rdev);
  unsigned int real = 0;
  if (ioctl(fd, TIOCGDEV, &real) == 0 && static_cast<dev_t>(real) != st.st_rdev) devices.push_back(real);
  return devices;
}

// The controlling terminal's number from the kernel's line for this process
// (field 7, tty_nr, after the program name in parentheses); 0 for none.
dev_t ControllingTerminal() {
  FILE* file = std::fopen("/proc/self/stat", "re");
  if (file == nullptr) return 0;
  char line[1024];
  const size_t n = std::fread(line, 1, sizeof line - 1, file);
  std::fclose(file);
  line[n] = '\0';
  const char* close = std::strrchr(line, ')');
  if (close == nullptr) return 0;
  char state = 0;
  int parent = 0;
  int group = 0;
  int session = 0;
  int terminal = 0;
  if (std::sscanf(close + 1, " %c %d %d %d %d", &state, &parent, &group, &session, &terminal) != 5) return 0;
  return static_cast<dev_t>(static_cast<unsigned int>(terminal));
}

}  // namespace

namespace platform {
namespace posix {

bool OwnTerminal(int fd) {
  const std::vector<dev_t> device = DevicesOf(fd);
  if (device.empty()) return false;
  std::vector<dev_t> own;
  if (const dev_t controlling = ControllingTerminal()) own.push_back(controlling);
  // Through /dev/tty as well: /proc may be missing.
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (tty >= 0) {
    for (dev_t d : DevicesOf(tty)) own.push_back(d);
    close(tty);
  }
  for (int stream = 0; stream <= 2; ++stream) {
    for (dev_t d : DevicesOf(stream)) own.push_back(d);
  }
  for (dev_t d : device) {
    for (dev_t o : own) {
      if (d == o) return true;
    }
  }
  return false;
}

}  // namespace posix
}  // namespace platform
