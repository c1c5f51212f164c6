// A fleet that reads its units (verify, identify, backup) instead of
// downloading: each unit's command line, and its backup file.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/event_lines.h"
#include "cli/fleet.h"
#include "cli/json.h"

// The command and its words as each unit's process gets them; a backup
// file (FILE.HOST_PORT, as a trace) is added per unit by UnitArgs.
std::vector<std::string> UnitCommandArgs(const CliOptions& options);
// --json-lines of a fleet: a unit's name in its events, and its end told
// as the unit's own last event (its summary) with the fleet's count.
Json FleetUnitEvent(const FleetUnit& unit);
void TellUnitEnd(EventLines* events, const UnitResult& result, size_t ended, size_t total);
// Every unit's backup file: empty when none is there yet, else why not.
std::string BackupsRefusal(const CliOptions& options, const std::vector<FleetUnit>& units);
