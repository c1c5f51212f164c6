#include <cstdio>
#include <string>
#include <vector>

#include "cli/iap_cli.h"
#include "cli/os_services.h"
#include "platform/command_line.h"
#include "platform/std_streams.h"

int main(int argc, char** argv) {
  // Before anything opens: a closed descriptor would take the link.
  if (!platform::KeepStandardStreams()) return 2;
  PrepareConsole();
  // Paths and hosts are UTF-8 inside the tool, on every system.
  std::vector<std::string> args = platform::Utf8Arguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(&arg[0]);
  pointers.push_back(nullptr);
  return RunIapCli(static_cast<int>(args.size()), pointers.data(), stdout, stderr);
}
