// A fleet that reads its units (verify, identify, backup) instead of
// downloading: each unit's command line, and its backup file.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/fleet.h"

// The command and its words as each unit's process gets them; a backup
// file (FILE.HOST_PORT, as a trace) is added per unit by UnitArgs.
std::vector<std::string> UnitCommandArgs(const CliOptions& options);
// Every unit's backup file: empty when none is there yet, else why not.
std::string BackupsRefusal(const CliOptions& options, const std::vector<FleetUnit>& units);
