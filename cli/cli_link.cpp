#include "cli/cli_link.h"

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

#include "app/globals.h"
#include "app/link_control.h"
#include "cli/ports_command.h"
#include "platform/serial.h"
#include "platform/serial_scan.h"
#include "platform/sockets.h"

namespace {

// The serial channel opens ports by COM number only. A device path gets a
// port map of its own for the moment of the open: a private folder holding
// com1 -> the device, named by LORVANE_PORTS. The open handle outlives the
// folder, which is removed at once.
class PrivatePortMap {
 public:
  explicit PrivatePortMap(const char* device) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/lorvane-iap.XXXXXX";
    m_dir.assign(pattern.begin(), pattern.end());
    m_dir.push_back('\0');
    if (mkdtemp(m_dir.data()) == nullptr) {
      m_dir.clear();
      return;
    }
    m_link = std::string(m_dir.data()) + "/com1";
    if (symlink(device, m_link.c_str()) != 0) {
      m_link.clear();
      return;
    }
    const char* old = std::getenv("LORVANE_PORTS");
    m_hadOld = old != nullptr;
    if (m_hadOld) m_old = old;
    setenv("LORVANE_PORTS", m_dir.data(), 1);
    m_ready = true;
  }
  ~PrivatePortMap() {
    if (m_ready) {
      if (m_hadOld) {
        setenv("LORVANE_PORTS", m_old.c_str(), 1);
      } else {
        unsetenv("LORVANE_PORTS");
      }
    }
    if (!m_link.empty()) unlink(m_link.c_str());
    if (!m_dir.empty()) rmdir(m_dir.data());
  }
  PrivatePortMap(const PrivatePortMap&) = delete;
  PrivatePortMap& operator=(const PrivatePortMap&) = delete;
  bool Ready() const { return m_ready; }

 private:
  std::vector<char> m_dir;
  std::string m_link;
  std::string m_old;
  bool m_hadOld = false;
  bool m_ready = false;
};

// The number of a COM name that the options already checked; 0 for a path.
int32_t ComNumber(const std::string& name) {
  if (name.find('/') != std::string::npos) return 0;
  return static_cast<int32_t>(std::strtol(name.c_str() + 3, nullptr, 10));
}

// A terminal device: a character device that answers terminal calls. Not
// one: /dev/null, a regular file, a folder. Unknown (open refused) counts as one.
bool IsTerminalDevice(const char* path, const struct stat& st) {
  if (!S_ISCHR(st.st_mode)) return false;
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;
  const bool terminal = isatty(fd) == 1;
  close(fd);
  return terminal;
}

void DiagnoseSerial(const std::string& name, const char* path, int32_t baudRate, FILE* err) {
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0) {
    std::fprintf(err, "lorvane-iap: serial device %s (%s) does not exist; check the name and that the adapter is plugged in\n",
                 name.c_str(), path != nullptr ? path : "no such path");
    return;
  }
  if (!S_ISCHR(st.st_mode)) {
    std::fprintf(err, "lorvane-iap: %s is not a serial device; give a serial port such as /dev/ttyUSB0 or COM1\n", path);
    return;
  }
  if (access(path, R_OK | W_OK) != 0 && errno == EACCES) {
    // Serial devices usually belong to the dialout group; name the real one.
    const group* owner = getgrgid(st.st_gid);
    const char* name = owner != nullptr ? owner->gr_name : "dialout";
    std::fprintf(err,
                 "lorvane-iap: permission denied on %s; add your user to the %s group "
                 "(sudo usermod -aG %s $USER) and log in again\n",
                 path, name, name);
    return;
  }
  if (!IsTerminalDevice(path, st)) {
    std::fprintf(err, "lorvane-iap: %s is not a serial device; give a serial port such as /dev/ttyUSB0 or COM1\n", path);
    return;
  }
  const std::string held = HeldByText(platform::OtherHolders(path));
  std::fprintf(err, "lorvane-iap: could not open %s at %d baud; %s (%s)\n", path, static_cast<int>(baudRate),
               held.empty() ? "it may be in use by another program" : ("it is " + held).c_str(),
               theFlow.CLls::GetErrorText());
}

// Programs that held the device open before us, without a lock, read from
// it too and take the unit's answers: name them before the work starts.
void WarnOfOtherHolders(const char* path, FILE* err, std::vector<std::string>* warnings) {
  for (const platform::PortHolder& holder : platform::OtherHolders(path)) {
    const std::string text = std::string(path) + " is also held open by " + holder.name + " (pid " +
                             std::to_string(holder.pid) + "); it may take the unit's answers";
    std::fprintf(err, "lorvane-iap: warning: %s\n", text.c_str());
    if (warnings != nullptr) warnings->push_back(text);
  }
}

bool OpenSerial(const CliOptions& o, TerminalView* view, FILE* err, std::vector<std::string>* warnings) {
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
    PrivatePortMap map(resolved);
    if (map.Ready()) {
      result = OpenSerialLink(1, o.baudRate);
    } else {
      std::fprintf(err, "lorvane-iap: cannot make a port map for %s in the temporary folder: %s\n", resolved,
                   std::strerror(errno));
    }
  }
  view->ShowStatus(result.text);
  if (!result.ok) {
    DiagnoseSerial(o.serial, path, o.baudRate, err);
  } else if (path != nullptr) {
    WarnOfOtherHolders(path, err, warnings);
  }
  return result.ok;
}

bool ConnectTcp(const CliOptions& o, TerminalView* view, FILE* err) {
  const LinkResult result = ConnectNet(o.host.c_str(), o.tcpPort);
  view->ShowStatus(result.text);
  if (result.ok) return true;
  in_addr address{};
  if (inet_addr(o.host.c_str()) == INADDR_NONE && !winsock::LookupHostV4(o.host.c_str(), &address)) {
    std::fprintf(err, "lorvane-iap: unknown host '%s'; check the name or give the unit's IPv4 address\n",
                 o.host.c_str());
    return false;
  }
  std::fprintf(err,
               "lorvane-iap: could not connect to %s port %d; check that the unit is on and reachable "
               "and that the port is right (default 8899)\n",
               o.host.c_str(), static_cast<int>(o.tcpPort));
  return false;
}

}  // namespace

bool OpenCliLink(const CliOptions& options, TerminalView* view, FILE* err, std::vector<std::string>* warnings) {
  return options.host.empty() ? OpenSerial(options, view, err, warnings) : ConnectTcp(options, view, err);
}

void CloseCliLink(TerminalView* view) {
  if (theApp.m_bComOpen.load() == 1) view->ShowStatus(CloseSerialLink().text);
  if (theApp.m_bNetConnected.load() == 1) view->ShowStatus(DisconnectNet().text);
}
