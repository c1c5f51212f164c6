// The port listing on Windows: the COM names the serial drivers publish
// under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, each tried once for its state.
// Windows has no port-map folder and no per-device groups: the map is
// always empty and the roots and identity are not used.
#include "platform/serial_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/serial.h"

namespace {

constexpr DWORD kValueNameChars = 256;
constexpr DWORD kValueBytes = 256;

// The COM names (values' data) under SERIALCOMM, as the drivers wrote them.
std::vector<std::string> RegisteredPorts() {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return names;
  }
  for (DWORD index = 0;; ++index) {
    char valueName[kValueNameChars];
    DWORD nameChars = kValueNameChars;
    BYTE data[kValueBytes] = {};
    DWORD dataBytes = kValueBytes - 1;
    DWORD type = 0;
    const LONG rc = RegEnumValueA(key, index, valueName, &nameChars, nullptr, &type, data, &dataBytes);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    names.emplace_back(reinterpret_cast<const char*>(data));
  }
  RegCloseKey(key);
  return names;
}

// "COM12" sorts after "COM9".
int NumberOf(const std::string& name) {
  return name.size() > 3 ? std::atoi(name.c_str() + 3) : 0;
}

platform::SerialDeviceInfo Probe(const std::string& name) {
  platform::SerialDeviceInfo info;
  info.path = name;
  char path[32];
  if (!platform::ResolvePortName(name.c_str(), path, sizeof path)) {
    info.error = ENOENT;
    return info;
  }
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    info.state = platform::PortState::kFree;
    return info;
  }
  const DWORD err = GetLastError();
  info.state = platform::HeldElsewhere(err) ? platform::PortState::kBusy : platform::PortState::kFailed;
  // The listing reads the reason as an errno value.
  info.error = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? ENOENT : EIO;
  return info;
}

}  // namespace

namespace platform {

UserIdentity UserIdentity::Current() { return UserIdentity{}; }

std::vector<PortMapEntry> ListPortMap(const std::string&) { return {}; }

// Windows has no port map, so no device outside the scan is ever asked for.
std::vector<SerialDeviceInfo> InspectSerialDevices(const std::vector<std::string>&, const UserIdentity&) { return {}; }

std::vector<SerialDeviceInfo> ScanSerialDevices(const std::string&, const std::string&, const UserIdentity&) {
  std::vector<std::string> names = RegisteredPorts();
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return NumberOf(a) != NumberOf(b) ? NumberOf(a) < NumberOf(b) : a < b;
  });
  std::vector<SerialDeviceInfo> devices;
  for (const std::string& name : names) devices.push_back(Probe(name));
  return devices;
}

// Windows lets one program at a time open a COM port, so another holder
// shows as a refused open (busy), never beside us.
std::vector<PortHolder> OtherHolders(const std::string&, const std::string&) { return {}; }

}  // namespace platform
