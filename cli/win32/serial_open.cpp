// Opening a serial port for the tool on Windows: "COMn" or "\\.\COMn", the
// system's own names. A failed open is explained from the system's error.
#include "cli/serial_open.h"

#include <cstdlib>
#include <cstring>

#include "app/globals.h"
#include "app/link_control.h"
#include "platform/serial.h"

namespace {

// n of the port name, or 0 when it is not a COM name.
int32_t ComNumber(const std::string& name) {
  char path[32];
  if (!platform::ResolvePortName(name.c_str(), path, sizeof path)) return 0;
  return static_cast<int32_t>(std::strtol(path + 7, nullptr, 10));  // after "\\.\COM"
}

// Why the port would not open, asked of the system once more.
void DiagnoseSerial(const std::string& name, int32_t baudRate, FILE* err) {
  char path[32];
  DWORD reason = ERROR_FILE_NOT_FOUND;
  if (platform::ResolvePortName(name.c_str(), path, sizeof path)) {
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    reason = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  if (reason == ERROR_FILE_NOT_FOUND || reason == ERROR_PATH_NOT_FOUND) {
    std::fprintf(err,
                 "lorvane-iap: serial port %s does not exist; check the name in the Device Manager "
                 "(Ports (COM & LPT)) and that the adapter is plugged in\n",
                 name.c_str());
    return;
  }
  if (platform::HeldElsewhere(reason)) {
    std::fprintf(err, "lorvane-iap: serial port %s is in use by another program; close it and try again\n",
                 name.c_str());
    return;
  }
  std::fprintf(err, "lorvane-iap: could not open %s at %d baud (Windows error %lu; %s)\n", name.c_str(),
               static_cast<int>(baudRate), static_cast<unsigned long>(reason), theFlow.CLls::GetErrorText());
}

}  // namespace

bool OpenSerial(const CliOptions& o, TerminalView* view, FILE* err) {
  const int32_t port = ComNumber(o.serial);
  LinkResult result{false, kTextSerialOpenFailed};
  if (port != 0) result = OpenSerialLink(port, o.baudRate);
  view->ShowStatus(result.text);
  if (!result.ok) DiagnoseSerial(o.serial, o.baudRate, err);
  return result.ok;
}
