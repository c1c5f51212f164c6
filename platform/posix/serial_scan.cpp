// The port listing: the port map and the serial devices under /dev, with
// their USB identity from sysfs.
#include "platform/serial_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/posix/serial_probe.h"

namespace {
// In listing order; the last is the built-in UARTs.
const char* const kDevicePrefixes[] = {"ttyUSB", "ttyACM", "ttyS"};
constexpr size_t kPrefixCount = sizeof kDevicePrefixes / sizeof kDevicePrefixes[0];
// An index into the table above, so a prefix added after ttyS would take over the empty-slot check
// in ScanSerialDevices.
constexpr size_t kBuiltInPrefix = kPrefixCount - 1;
// Counts the terminating NUL, so an attribute line longer than 255 characters is cut there.
constexpr size_t kAttributeBytes = 256;

// "ttyUSB12" -> ("ttyUSB", 12) when prefix is followed by digits only.
bool SplitName(const std::string& name, const std::string& prefix, long* number) {
  if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) return false;
  const std::string digits = name.substr(prefix.size());
  // Six digits at most, so the value never exceeds 999999: strtol cannot overflow and ListPortMap
  // can narrow the result to int.
  if (digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  // Refusing leading zeros gives each number one spelling: com01 is dropped and cannot compete
  // with com1. A lone "0" passes, since ttyS0 is a real name.
  if (digits.size() > 1 && digits[0] == '0') return false;
  *number = std::strtol(digits.c_str(), nullptr, 10);
  return true;
}

// The names come in whatever order the folder yields, "." and ".." included; the callers filter
// them through SplitName and sort afterwards. A folder that cannot be opened gives an empty list.
std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* entry = readdir(d)) names.emplace_back(entry->d_name);
  closedir(d);
  return names;
}

// Empty when the path is missing or a link on the way dangles, which callers take as "not there".
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// One line of a sysfs attribute without its end; empty when absent.
std::string ReadAttribute(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return std::string();
  char text[kAttributeBytes] = {};
  const bool got = std::fgets(text, sizeof text, f) != nullptr;
  std::fclose(f);
  if (!got) return std::string();
  std::string value(text);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' ')) value.pop_back();
  return value;
}

// The nearest USB device (a folder with idVendor) above the tty's device
// folder, staying inside the sysfs root.
void ReadUsbIdentity(const std::string& sysRoot, const std::string& name, platform::SerialDeviceInfo* info) {
  // Both paths are resolved first, because the device link leads out of class/tty into the device
  // tree and the prefix test below compares plain text.
  const std::string root = RealPath(sysRoot);
  std::string dir = RealPath(sysRoot + "/class/tty/" + name + "/device");
  if (root.empty() || dir.empty()) return;
  // The slash test keeps a sibling such as /sysother from passing as part of /sys. The climb goes,
  // for example, from .../1-2/1-2:1.0/ttyUSB0 through .../1-2/1-2:1.0 to .../1-2, where idVendor
  // lies. Without a match it ends when dir has shrunk to the root, and the identity stays empty.
  while (dir.size() > root.size() && dir.compare(0, root.size(), root) == 0 && dir[root.size()] == '/') {
    struct stat st {};
    if (stat((dir + "/idVendor").c_str(), &st) == 0) {
      info->vendorId = ReadAttribute(dir + "/idVendor");
      info->productId = ReadAttribute(dir + "/idProduct");
      info->manufacturer = ReadAttribute(dir + "/manufacturer");
      info->product = ReadAttribute(dir + "/product");
      info->serial = ReadAttribute(dir + "/serial");
      return;
    }
    dir.erase(dir.rfind('/'));
  }
}

// Read and write rights by owner, group and others, as the kernel decides
// them (root may open anything).
bool MayReadWrite(const struct stat& st, const platform::UserIdentity& who) {
  if (who.uid == 0) return true;
  // Exactly one class of bits decides, with no fallback to a wider one: an owner whose own bits
  // lack write is refused even if the group has it. With mode 0660 and a user in the device's
  // group, need is 0060 and the test passes; a user outside it needs 0006 and fails.
  mode_t need = S_IROTH | S_IWOTH;
  if (st.st_uid == who.uid) {
    need = S_IRUSR | S_IWUSR;
  } else if (std::find(who.groups.begin(), who.groups.end(), st.st_gid) != who.groups.end()) {
    need = S_IRGRP | S_IWGRP;
  }
  return (st.st_mode & need) == need;
}

// Falls back to the number in decimal when the group has no entry or its record does not fit the
// buffer.
std::string GroupName(gid_t gid) {
  char buffer[1024];
  group entry {};
  group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->gr_name;
  return std::to_string(gid);
}

// Decides whether a device is listed at all. One that is busy or fails to open is still present,
// with the reason in its state.
enum class Presence { kPresent, kAbsent };

// Opens without waiting and without taking the terminal, to see whether
// another holder has it. A shared lock fails only against the exclusive
// lock every serial open of this tool takes.
Presence Probe(const std::string& path, bool askDriver, platform::SerialDeviceInfo* info) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    // These errors mean that a node exists with no working device behind it, so the caller drops
    // it instead of reporting a failure.
    if (err == ENXIO || err == ENODEV || err == EIO) return Presence::kAbsent;
    info->state = err == EBUSY                     ? platform::PortState::kBusy
                  : (err == EACCES || err == EPERM) ? platform::PortState::kDenied
                                                    : platform::PortState::kFailed;
    info->error = err;
    return Presence::kPresent;
  }
  Presence presence = Presence::kPresent;
  if (askDriver && !platform::posix::DeviceBehind(fd)) {
    presence = Presence::kAbsent;
  } else if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
    info->state = errno == EWOULDBLOCK ? platform::PortState::kBusy : platform::PortState::kFailed;
    info->error = errno;
  } else {
    info->state = platform::PortState::kFree;
  }
  // Closing also gives up the shared lock, so the probe leaves nothing held. The errno of a failed
  // lock was stored before this call could change it.
  close(fd);
  return presence;
}

struct Found {
  size_t prefix;
  long number;
  std::string name;
};
}  // namespace

namespace platform {
UserIdentity UserIdentity::Current() {
  UserIdentity who;
  who.uid = geteuid();
  // The effective group is added by hand because getgroups may leave it out; a duplicate does no
  // harm to the search in MayReadWrite.
  who.groups.push_back(getegid());
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // A failure here returns -1, so the loop adds nothing and the effective group alone remains.
    const int got = getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) who.groups.push_back(groups[static_cast<size_t>(i)]);
  }
  return who;
}

std::vector<PortMapEntry> ListPortMap(const std::string& dir) {
  std::vector<PortMapEntry> entries;
  for (const std::string& name : DirectoryNames(dir)) {
    long number = 0;
    if (!SplitName(name, "com", &number) || number < 1) continue;
    PortMapEntry entry;
    entry.number = static_cast<int>(number);
    const std::string link = dir + "/" + name;
    char target[PATH_MAX];
    const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
    // readlink writes no terminator, so the length it returned bounds the copy. An entry that is
    // not a link keeps an empty target but still gets a resolved path.
    if (len >= 0) entry.target.assign(target, static_cast<size_t>(len));
    entry.resolved = RealPath(link);
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(),
            [](const PortMapEntry& a, const PortMapEntry& b) { return a.number < b.number; });
  return entries;
}

std::vector<SerialDeviceInfo> ScanSerialDevices(const std::string& devRoot, const std::string& sysRoot,
                                                const UserIdentity& who) {
  std::vector<Found> found;
  for (const std::string& name : DirectoryNames(devRoot)) {
    for (size_t p = 0; p < kPrefixCount; ++p) {
      long number = 0;
      if (SplitName(name, kDevicePrefixes[p], &number)) found.push_back({p, number, name});
    }
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    // Comparing numbers, not text, puts ttyUSB2 before ttyUSB10.
    return a.prefix != b.prefix ? a.prefix < b.prefix : a.number < b.number;
  });

  std::vector<SerialDeviceInfo> devices;
  for (const Found& f : found) {
    const bool builtIn = f.prefix == kBuiltInPrefix;
    // sysfs gives the UART type without opening anything; 0 is "unknown",
    // an empty slot.
    const std::string type = builtIn ? ReadAttribute(sysRoot + "/class/tty/" + f.name + "/type") : std::string();
    // An empty type means sysfs gave no answer, which is not the same as "0": such a slot goes on
    // to Probe, which then asks the driver. A type such as "4" settles the matter without that
    // question.
    if (builtIn && type == "0") continue;
    SerialDeviceInfo info;
    info.path = devRoot + "/" + f.name;
    struct stat st {};
    // The node may have gone since the folder was read.
    if (stat(info.path.c_str(), &st) != 0) continue;
    info.group = GroupName(st.st_gid);
    ReadUsbIdentity(sysRoot, f.name, &info);
    // Where the driver has one (FTDI adapters); the device link leads to it.
    info.latencyTimerMs = ReadAttribute(sysRoot + "/class/tty/" + f.name + "/device/latency_timer");
    if (!MayReadWrite(st, who)) {
      info.state = PortState::kDenied;
      info.error = EACCES;
    } else if (Probe(info.path, builtIn && type.empty(), &info) == Presence::kAbsent) {
      continue;
    }
    info.holders = OtherHolders(info.path);
    // Holders turn kFree or kFailed into kBusy, which catches programs that take no lock. A denied
    // device stays denied, as its holders' leaving would not open it to this user; the holders are
    // listed all the same.
    if (!info.holders.empty() && info.state != PortState::kDenied) info.state = PortState::kBusy;
    devices.push_back(std::move(info));
  }
  return devices;
}

// Results keep the order of paths, and a path given twice is reported twice. USB identity and
// latency timer stay empty here, and the driver is not asked about an empty slot.
std::vector<SerialDeviceInfo> InspectSerialDevices(const std::vector<std::string>& paths, const UserIdentity& who) {
  std::vector<SerialDeviceInfo> devices;
  for (const std::string& path : paths) {
    SerialDeviceInfo info;
    info.path = path;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
    info.group = GroupName(st.st_gid);
    if (!MayReadWrite(st, who)) {
      info.state = PortState::kDenied;
      info.error = EACCES;
    } else if (Probe(path, false, &info) == Presence::kAbsent) {
      continue;
    }
    info.holders = OtherHolders(path);
    if (!info.holders.empty() && info.state != PortState::kDenied) info.state = PortState::kBusy;
    devices.push_back(std::move(info));
  }
  return devices;
}
}  // namespace platform
