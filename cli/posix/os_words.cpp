#include "cli/os_words.h"

#include <cctype>

namespace oswords {

const char kPortTypeName[] = "COMn|/dev/DEVICE";
const char kPortHelp[] = "serial port: COM1 to COM50 (port map) or a device path";
const char kSerialExample[] = "  lorvane-iap --port /dev/ttyUSB0 write 08004000 \"0A 1B FF\"\n";
const char kStopHelp[] =
    "Ctrl-C, SIGTERM or SIGHUP abort the command under way (every unit's\n"
    "download, with --hosts).\n";
const char kConfigFile[] = "~/.config/lorvane/lorvane.conf";
const char kPortsHelp[] = "list the COM names of the port map and the serial devices";

// COM1 to COM50 (any case), as the port map numbers its entries; a path is
// left to the open, which says what is wrong with it.
std::string CheckPortName(const std::string& name) {
  if (name.find('/') != std::string::npos) return std::string();
  bool com = name.size() >= 4 && name.size() <= 5;
  for (size_t i = 0; com && i < name.size(); ++i) {
    com = i < 3 ? std::toupper(static_cast<unsigned char>(name[i])) == "COM"[i]
                : std::isdigit(static_cast<unsigned char>(name[i])) != 0;
  }
  if (com) {
    const int number = std::stoi(name.substr(3));
    if (number >= 1 && number <= 50) return std::string();
  }
  return "takes COM1 to COM50 or a device path such as /dev/ttyUSB0, not '" + name + "'";
}

}  // namespace oswords
