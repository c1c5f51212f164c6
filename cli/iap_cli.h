// The command-line tool's logic, kept out of main() so that tests can run it
// in-process against the simulated unit.
#pragma once

#include <cstdio>

// Exit codes of lorvane-iap.
constexpr int kExitOk = 0;            // the unit confirmed the command
constexpr int kExitNotConfirmed = 1;  // the unit did not confirm
constexpr int kExitUsage = 2;         // bad arguments or an unusable image file
constexpr int kExitLinkFailed = 3;    // the link could not be opened
// A download whose image and record were confirmed and read back, but whose
// exit from the bootloader the unit did not confirm cleanly: a power cycle
// starts the new image. Apart from 1, where the unit holds no good image.
constexpr int kExitNotLeft = 4;
constexpr int kExitInterrupted = 130; // Ctrl-C during a download

// Runs one invocation: argv[0] is the program name. Status texts go to out
// as they appear, diagnostics and (on a terminal) the progress bar to err.
// Ctrl-C (SIGINT) aborts a running download cleanly while this runs.
// Leaves the process globals as it found them: links closed, no worker.
int RunIapCli(int argc, char** argv, FILE* out, FILE* err);
