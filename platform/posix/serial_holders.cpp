// Other processes holding a serial device open, found through /proc.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Whether one of the process's descriptors is the device. A folder we may
// not read (another user's process, unless we are root) tells nothing.
bool HoldsDevice(const std::string& procDir, dev_t device) {
  const std::string fdDir = procDir + "/fd";
  DIR* d = opendir(fdDir.c_str());
  if (d == nullptr) return false;
  bool holds = false;
  while (const dirent* entry = readdir(d)) {
    if (!AllDigits(entry->d_name)) continue;
    struct stat st {};
    // stat follows the descriptor's link to the open file itself.
    if (stat((fdDir + "/" + entry->d_name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device) {
      holds = true;
      break;
    }
  }
  closedir(d);
  return holds;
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
  while (const dirent* entry = readdir(proc)) {
    if (!AllDigits(entry->d_name)) continue;
    const long pid = std::strtol(entry->d_name, nullptr, 10);
    if (pid == self) continue;
    const std::string dir = procRoot + "/" + entry->d_name;
    if (HoldsDevice(dir, target.st_rdev)) holders.push_back({CommandName(dir), pid});
  }
  closedir(proc);
  return holders;
}

std::string HeldByText(const std::vector<PortHolder>& holders) {
  std::string text;
  for (const PortHolder& h : holders) {
    text += (text.empty() ? "held by " : ", ") + h.name + ", pid " + std::to_string(h.pid);
  }
  return text;
}
}  // namespace platform
