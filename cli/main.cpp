#include <cstdio>
#include <string>
#include <vector>

#include "cli/iap_cli.h"
#include "cli/os_services.h"
#include "platform/command_line.h"

int main(int argc, char** argv) {
  PrepareConsole();
  // Paths and hosts are UTF-8 inside the tool, on every system.
  std::vector<std::string> args = platform::Utf8Arguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(&arg[0]);
  pointers.push_back(nullptr);
  return RunIapCli(static_cast<int>(args.size()), pointers.data(), stdout, stderr);
}
