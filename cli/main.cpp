#include <cstdio>

#include "cli/iap_cli.h"
#include "cli/os_services.h"

int main(int argc, char** argv) {
  PrepareConsole();
  return RunIapCli(argc, argv, stdout, stderr);
}
