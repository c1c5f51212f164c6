// Opening the serial link the options name; on failure *reason says why
// and what to do about it. Once open, other programs found holding the same
// device go into *warnings (only where the system lets us see them). One implementation per operating system (cli/posix,
// cli/win32): port names and the reasons an open fails differ.
#pragma once

#include <string>
#include <vector>

#include "app/link_reopener.h"
#include "cli/cli_options.h"
#include "cli/terminal_view.h"

bool OpenSerial(const CliOptions& options, TerminalView* view, std::string* reason, std::vector<std::string>* warnings);

// The serial half of the settings a job's reopener opens the link again
// with: the COM number, or else the device path as the operator gave it
// (opened afresh each time, so a re-plugged adapter behind a stable name is
// found again).
LinkSettings SerialSettings(const CliOptions& options);

// Why the serial link the options name does not open now, and what to do.
std::string SerialOpenFailure(const CliOptions& options);
