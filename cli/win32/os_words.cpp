#include "cli/os_words.h"

#include "platform/serial.h"

namespace oswords {

const char kPortTypeName[] = "COMn|\\\\.\\COMn";
const char kPortHelp[] =
    "serial port: COM1 to COM255 or \\\\.\\COMn, as the Device Manager lists it under Ports (COM & LPT)";
const char kSerialExample[] = "  lorvane-iap --port \\\\.\\COM12 write 08004000 \"0A 1B FF\"\n";
const char kStopHelp[] =
    "Ctrl-C, Ctrl-Break or closing the console abort the command under way.\n"
    "In a console the texts show as written, on any code page; redirected to a\n"
    "file or a pipe they are UTF-8.\n";
const char kConfigFile[] = "%APPDATA%\\Lorvane\\lorvane.conf";
const char kPortsHelp[] = "list the system's COM ports and whether each is free";

// The system's own names; anything else with a slash is left to the open,
// which names the Device Manager when the port is not there.
std::string CheckPortName(const std::string& name) {
  char path[32];
  if (platform::ResolvePortName(name.c_str(), path, sizeof path) || name.find('/') != std::string::npos) {
    return std::string();
  }
  return "takes COM1 to COM255 or \\\\.\\COMn (see Ports (COM & LPT) in the Device Manager), not '" + name + "'";
}

}  // namespace oswords
