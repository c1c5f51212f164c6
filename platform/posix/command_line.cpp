#include "platform/command_line.h"

namespace platform {

// Linux hands programs their arguments as bytes, UTF-8 in practice.
std::vector<std::string> Utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

}  // namespace platform
