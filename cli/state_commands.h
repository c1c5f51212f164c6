// The front end of verify, identify and backup: what they need before the
// link opens (the image, a backup file that is not there yet), and what
// they print and put in the summary once the unit was read.
#pragma once

#include <cstdio>
#include <string>

#include "cli/cli_options.h"
#include "cli/round_hooks.h"
#include "cli/run_summary.h"
#include "cli/terminal_view.h"

// Empty when the command can run; otherwise why not (a backup file that
// exists already, or one that names the trace).
std::string UnitStateRefusal(const CliOptions& options);

// Runs the command on the open link and prints its findings on out (or
// only into facts->unitState with --json), its rounds into facts->rounds.
// imagePath: verify's raw image. rounds gives the job its reopener and
// observer.
int RunUnitStateCommand(const CliOptions& options, const std::string& imagePath, TerminalView* view,
                        CliRounds* rounds, FILE* out, FILE* err, RunFacts* facts);
