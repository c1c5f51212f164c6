// Who runs the tool, for the audit log: the account of the effective user
// (what the system acts as), not a name from the environment that anyone
// can set.
#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include "cli/fleet_audit.h"

std::string LoginName() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return "uid " + std::to_string(geteuid());
}

std::string MachineName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return std::string();
  return name;
}
