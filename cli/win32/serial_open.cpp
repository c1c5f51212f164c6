// Opening a serial port for the tool on Windows: "COMn" or "\\.\COMn", the
// system's own names. A failed open is explained from the system's error.
#include "cli/serial_open.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/link_control.h"
#include "platform/serial.h"
#include "protocol/flow.h"
#include "state/globals.h"

namespace {

// n of the port name, or 0 when it is not a COM name.
int32_t ComNumber(const std::string& name) {
  char path[32];
  if (!platform::ResolvePortName(name.c_str(), path, sizeof path)) return 0;
  return static_cast<int32_t>(std::strtol(path + 7, nullptr, 10));  // after "\\.\COM"
}

// Why the port would not open, asked of the system once more.
std::string DiagnoseSerial(const std::string& name, int32_t baudRate) {
  char path[32];
  DWORD reason = ERROR_FILE_NOT_FOUND;
  if (platform::ResolvePortName(name.c_str(), path, sizeof path)) {
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    reason = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  if (reason == ERROR_FILE_NOT_FOUND || reason == ERROR_PATH_NOT_FOUND) {
    return "serial port " + name +
           " does not exist; check the name in the Device Manager (Ports (COM & LPT)) and that the adapter is "
           "plugged in";
  }
  if (platform::HeldElsewhere(reason)) {
    return "serial port " + name + " is in use by another program; close it and try again";
  }
  return "could not open " + name + " at " + std::to_string(baudRate) + " baud (Windows error " +
         std::to_string(static_cast<unsigned long>(reason)) + "; " + theFlow.CLls::GetErrorText() + ")";
}

}  // namespace

// Windows opens a port for one program only, so nobody else can hold it.
bool OpenSerial(const CliOptions& o, TerminalView* view, std::string* reason, std::vector<std::string>*) {
  const int32_t port = ComNumber(o.serial);
  LinkResult result{false, kTextSerialOpenFailed};
  // Busy machines number adapters above the window's COM50.
  theFlow.SetLastPort(kLastSystemPort);
  if (port != 0) result = OpenSerialLink(port, o.baudRate);
  view->ShowStatus(result.text);
  if (!result.ok) *reason = DiagnoseSerial(o.serial, o.baudRate);
  return result.ok;
}

LinkSettings SerialSettings(const CliOptions& o) {
  LinkSettings settings;
  settings.comPort = ComNumber(o.serial);
  settings.baudRate = o.baudRate;
  settings.name = o.serial;
  return settings;
}

std::string SerialOpenFailure(const CliOptions& o) { return DiagnoseSerial(o.serial, o.baudRate); }
