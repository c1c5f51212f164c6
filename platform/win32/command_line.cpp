/*
 * Rebuilds the arguments as UTF-8 from the wide command line, because argv is in the ANSI code
 * page; argv is used unchanged only when the split fails.
 */
#include "platform/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/utf8.h"

namespace platform {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(win32::Utf8(wide[i]));
  LocalFree(wide);
  return args;
}

}  // namespace platform
