/*
 * Publishes a serial device under a COM number by making a symbolic link in the port map folder,
 * and takes that link away again. LinkCom checks the number, makes the folder, refuses to replace
 * anything but a link, then swaps the new link in. The path it hands back is what UnlinkCom later
 * needs, together with the same target.
 */
#include "sim/port_map.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/serial.h"

namespace sim {

namespace {
// Makes each parent in turn: for "/a/b" it tries "/a", then "/a/b". Starting at 1 skips the
// leading slash, which would give an empty name.
bool MakeDirs(const std::string& dir, std::string* error) {
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      *error = "cannot create the port map folder " + part + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

std::string LinkTarget(const std::string& path) {
  char buf[4096];
  // readlink() adds no terminating zero, so the length must come from n.
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}
}  // namespace

bool LinkCom(int number, const std::string& target, std::string* linkPath, std::string* error) {
  if (number < 1 || number > kMaxComNumber) {
    *error = "COM number " + std::to_string(number) + " is outside 1 to " + std::to_string(kMaxComNumber);
    return false;
  }
  // The folder the tool reads, by the tool's own rule.
  const std::string dir = platform::PortMapDir();
  if (dir.empty()) {
    *error = "no port map folder: set LORVANE_PORTS or HOME";
    return false;
  }
  if (!MakeDirs(dir, error)) return false;
  const std::string path = dir + "/com" + std::to_string(number);
  // lstat() looks at the link itself, so a link whose device is gone still counts as a link and
  // can be replaced.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    *error = path + " exists and is not a link; remove it or choose another COM number";
    return false;
  }
  // Made under a temporary name and renamed over: the link never goes missing
  // for a tool that is looking at it.
  const std::string temp = path + ".tmp" + std::to_string(::getpid());
  ::unlink(temp.c_str());
  if (::symlink(target.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    *error = "cannot create the link " + path + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  *linkPath = path;
  return true;
}

void UnlinkCom(const std::string& linkPath, const std::string& target) {
  if (!linkPath.empty() && LinkTarget(linkPath) == target) ::unlink(linkPath.c_str());
}

}  // namespace sim
