// Opening the serial link the options name, with a diagnosis on stderr
// when it fails. One implementation per operating system (cli/posix,
// cli/win32): port names and the reasons an open fails differ.
#pragma once

#include <cstdio>

#include "cli/cli_options.h"
#include "cli/terminal_view.h"

bool OpenSerial(const CliOptions& options, TerminalView* view, FILE* err);
