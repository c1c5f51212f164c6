// The words of the command line that name the operating system's things:
// serial port names, where an operator finds them and how a command is
// stopped. One implementation per operating system (cli/posix, cli/win32).
#pragma once

#include <string>

namespace oswords {

extern const char kPortTypeName[];   // the --port value in usage lines
extern const char kPortHelp[];       // what --port takes
extern const char kSerialExample[];  // a line of the examples, ending in a newline
extern const char kStopHelp[];       // how to stop a command, ending in a newline
extern const char kPortsHelp[];      // what the ports command lists
extern const char kConfigFile[];     // where the settings file is, as help shows it

// Empty when --port may take name, else why not.
std::string CheckPortName(const std::string& name);

}  // namespace oswords
