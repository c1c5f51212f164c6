// Opening a serial port for the tool on POSIX: a COM name through the port
// map, or a device path as it stands; a failed open is explained from the
// device's file.
#include "cli/serial_open.h"

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "app/link_control.h"
#include "cli/ports_command.h"
#include "platform/posix/serial_probe.h"
#include "platform/serial.h"
#include "platform/serial_scan.h"
#include "protocol/flow.h"
#include "state/globals.h"
#include "util/printable.h"

namespace {

// The number of a COM name that the options already checked; 0 for a path.
int32_t ComNumber(const std::string& name) {
  if (name.find('/') != std::string::npos) return 0;
  return static_cast<int32_t>(std::strtol(name.c_str() + 3, nullptr, 10));
}

// A terminal device: a character device that answers terminal calls. Not
// one: /dev/null, a regular file, a folder, and the terminals that are no
// serial line (/dev/tty, /dev/ptmx). Unknown (open refused) counts as one.
bool IsTerminalDevice(const char* path, const struct stat& st) {
  if (!S_ISCHR(st.st_mode)) return false;
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;
  const bool terminal = isatty(fd) == 1 && !platform::posix::TerminalOnly(fd);
  close(fd);
  return terminal;
}

// This process's own terminal, which the serial open refuses.
bool OwnTerminalPath(const char* path) {
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool own = platform::posix::OwnTerminal(fd);
  close(fd);
  return own;
}

std::string DiagnoseSerial(const std::string& name, const char* path, int32_t baudRate) {
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0) {
    return "serial device " + name + " (" + (path != nullptr ? path : "no such path") +
           ") does not exist; check the name and that the adapter is plugged in";
  }
  const std::string notSerial =
      std::string(path) + " is not a serial device; give a serial port such as /dev/ttyUSB0 or COM1";
  if (!S_ISCHR(st.st_mode)) return notSerial;
  if (access(path, R_OK | W_OK) != 0 && errno == EACCES) {
    // Serial devices usually belong to the dialout group; name the real one.
    const group* owner = getgrgid(st.st_gid);
    const std::string group = owner != nullptr ? owner->gr_name : "dialout";
    return std::string("permission denied on ") + path + "; add your user to the " + group +
           " group (sudo usermod -aG " + group + " $USER) and log in again";
  }
  if (OwnTerminalPath(path)) {
    return std::string(path) +
           " is this program's own terminal (its controlling terminal or a standard stream), not a unit's serial "
           "port; name the port the unit is on";
  }
  if (!IsTerminalDevice(path, st)) return notSerial;
  const std::string held = HeldByText(platform::OtherHolders(path));
  return std::string("could not open ") + path + " at " + std::to_string(baudRate) + " baud; " +
         (held.empty() ? std::string("it may be in use by another program") : "it is " + held) + " (" +
         theFlow.CLls::GetErrorText() + ")";
}

// Programs that held the device open before us, without a lock, read from
// it too and take the unit's answers: each is named before the work starts.
void AddOtherHolders(const char* path, std::vector<std::string>* warnings) {
  for (const platform::PortHolder& holder : platform::OtherHolders(path)) {
    warnings->push_back(Printable(path) + " is also held open by " + Printable(holder.name) + " (pid " +
                        std::to_string(holder.pid) + "); it may take the unit's answers");
  }
}

}  // namespace

bool OpenSerial(const CliOptions& o, TerminalView* view, std::string* reason, std::vector<std::string>* warnings) {
  const int32_t port = ComNumber(o.serial);
  char resolved[PATH_MAX];
  const char* path = nullptr;
  LinkResult result{false, kTextSerialOpenFailed};
  if (port != 0) {
    char name[16];
    std::snprintf(name, sizeof name, "COM%d", static_cast<int>(port));
    if (platform::ResolvePortName(name, resolved, sizeof resolved)) path = resolved;
    result = OpenSerialLink(port, o.baudRate);
  } else if (realpath(o.serial.c_str(), resolved) != nullptr) {
    path = resolved;
    result = OpenSerialDevice(resolved, o.baudRate);
  }
  view->ShowStatus(result.text);
  if (!result.ok && reason->empty()) *reason = DiagnoseSerial(o.serial, path, o.baudRate);
  if (result.ok && path != nullptr) AddOtherHolders(path, warnings);
  return result.ok;
}

LinkSettings SerialSettings(const CliOptions& o) {
  LinkSettings settings;
  settings.comPort = ComNumber(o.serial);
  if (settings.comPort == 0) settings.device = o.serial;
  settings.baudRate = o.baudRate;
  settings.name = o.serial;
  return settings;
}

std::string SerialOpenFailure(const CliOptions& o) {
  char resolved[PATH_MAX];
  const char* path = nullptr;
  const int32_t port = ComNumber(o.serial);
  if (port != 0) {
    char name[16];
    std::snprintf(name, sizeof name, "COM%d", static_cast<int>(port));
    if (platform::ResolvePortName(name, resolved, sizeof resolved)) path = resolved;
  } else if (realpath(o.serial.c_str(), resolved) != nullptr) {
    path = resolved;
  }
  return DiagnoseSerial(o.serial, path, o.baudRate);
}
