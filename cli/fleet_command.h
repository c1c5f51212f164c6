// "download IMAGE --hosts FILE": the fleet upgrade as the command line runs it.
#pragma once

#include <cstdio>

#include "cli/cli_options.h"

// Checks the list and the image before any unit is touched, runs the fleet,
// prints a line per unit as it ends and the table, writes the report.
// Returns 0 when every unit completed, 1 when any did not, 2 for a bad list,
// image or report file, 130 when interrupted.
int RunFleetCommand(const CliOptions& options, FILE* out, FILE* err);
