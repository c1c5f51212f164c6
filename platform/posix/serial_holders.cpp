// Other processes holding a serial device open, found through /proc.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/serial_scan.h"

namespace {
bool AllDigits(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

// The short command name of the process, without its line end.
std::string CommandName(const std::string& procDir) {
  FILE* f = std::fopen((procDir + "/comm").c_str(), "r");
  if (f == nullptr) return "?";
  char name[64] = {};
  const bool got = std::fgets(name, sizeof name, f) != nullptr;
  std::fclose(f);
  if (!got) return "?";
  name[std::strcspn(name, "\n")] = '\0';
  return name;
}

constexpr char kPtySlaves[] = "/dev/pts/";

// The pty number of a pty slave device (after all links); -1 for anything else.
long PtyIndex(const std::string& devicePath) {
  char resolved[PATH_MAX];
  if (realpath(devicePath.c_str(), resolved) == nullptr) return -1;
  const size_t prefix = sizeof kPtySlaves - 1;
  if (std::strncmp(resolved, kPtySlaves, prefix) != 0 || !AllDigits(resolved + prefix)) return -1;
  return std::strtol(resolved + prefix, nullptr, 10);
}

// Whether the descriptor is the master side of pty number index: its
// fdinfo names the pty it leads to.
bool IsPtyMaster(const std::string& procDir, const char* fd, long index) {
  char target[PATH_MAX] = {};
  const std::string link = procDir + "/fd/" + fd;
  const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
  if (len <= 0 || std::strstr(target, "ptmx") == nullptr) return false;
  FILE* f = std::fopen((procDir + "/fdinfo/" + fd).c_str(), "r");
  if (f == nullptr) return false;
  char line[128];
  long found = -2;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, "tty-index: %ld", &found) == 1) break;
  }
  std::fclose(f);
  return found == index;
}

// Whether the process holds the device as a competing reader. A folder we
// may not read (another user's process, unless we are root) tells nothing.
// For a pty, the process holding its master side is the device's other end
// (a simulated unit, which may keep the slave open too): it never counts.
bool HoldsDevice(const std::string& procDir, dev_t device, long ptyIndex) {
  const std::string fdDir = procDir + "/fd";
  DIR* d = opendir(fdDir.c_str());
  if (d == nullptr) return false;
  bool holdsDevice = false;
  bool holdsMaster = false;
  while (const dirent* entry = readdir(d)) {
    if (!AllDigits(entry->d_name)) continue;
    struct stat st {};
    // stat follows the descriptor's link to the open file itself.
    if (stat((fdDir + "/" + entry->d_name).c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
    if (st.st_rdev == device) holdsDevice = true;
    if (ptyIndex >= 0 && IsPtyMaster(procDir, entry->d_name, ptyIndex)) holdsMaster = true;
  }
  closedir(d);
  return holdsDevice && !holdsMaster;
}
}  // namespace

namespace platform {
std::vector<PortHolder> OtherHolders(const std::string& devicePath, const std::string& procRoot) {
  std::vector<PortHolder> holders;
  struct stat target {};
  if (stat(devicePath.c_str(), &target) != 0 || !S_ISCHR(target.st_mode)) return holders;
  DIR* proc = opendir(procRoot.c_str());
  if (proc == nullptr) return holders;
  const long self = static_cast<long>(getpid());
  const long ptyIndex = PtyIndex(devicePath);
  while (const dirent* entry = readdir(proc)) {
    if (!AllDigits(entry->d_name)) continue;
    const long pid = std::strtol(entry->d_name, nullptr, 10);
    if (pid == self) continue;
    const std::string dir = procRoot + "/" + entry->d_name;
    if (HoldsDevice(dir, target.st_rdev, ptyIndex)) holders.push_back({CommandName(dir), pid});
  }
  closedir(proc);
  return holders;
}
}  // namespace platform
