#include <cstdio>

#include "cli/iap_cli.h"

int main(int argc, char** argv) { return RunIapCli(argc, argv, stdout, stderr); }
