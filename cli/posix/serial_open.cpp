// Opening a serial port for the tool on POSIX: a COM name through the port
// map, or a device path through a port map of its own; a failed open is
// explained from the device's file.
#include "cli/serial_open.h"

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
#include "platform/serial.h"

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

void DiagnoseSerial(const std::string& name, const char* path, int32_t baudRate, FILE* err) {
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0) {
    std::fprintf(err, "lorvane-iap: serial device %s (%s) does not exist; check the name and that the adapter is plugged in\n",
                 name.c_str(), path != nullptr ? path : "no such path");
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
  std::fprintf(err, "lorvane-iap: could not open %s at %d baud; it may be in use by another program (%s)\n", path,
               static_cast<int>(baudRate), theFlow.CLls::GetErrorText());
}

}  // namespace

bool OpenSerial(const CliOptions& o, TerminalView* view, FILE* err) {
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
  if (!result.ok) DiagnoseSerial(o.serial, path, o.baudRate, err);
  return result.ok;
}
