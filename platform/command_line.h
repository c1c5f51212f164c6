// The program's arguments as UTF-8, the program's own text. On Windows
// main's narrow arguments are in the machine's code page, which cannot spell
// every file name, so they are read again from the wide command line.
#pragma once

#include <string>
#include <vector>

namespace platform {

std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace platform
