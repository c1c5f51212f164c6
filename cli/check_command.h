// "check IMAGE": the image as a download would take it, with its identity,
// and no link opened.
#pragma once

#include <cstdio>

#include "cli/cli_options.h"

// Prints the image's type, size, pages and SHA-256 (with --json one line).
// Returns 0 for an image a download would take (and whose SHA-256 is the
// expected one, when given), 2 otherwise.
int RunCheckCommand(const CliOptions& options, FILE* out, FILE* err);
