// Opening and closing the tool's link through the window's own link logic
// (app/link_control.h), with a diagnosis on failure that says what to do.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/link_reopener.h"
#include "cli/cli_options.h"
#include "cli/terminal_view.h"

// Opens the TCP or serial link the options name; shows the status text. On
// failure puts what to do about it in *reason and returns false. A serial
// device that other programs also hold open adds a warning naming each to
// *warnings; the link stays open.
bool OpenCliLink(const CliOptions& options, TerminalView* view, std::string* reason,
                 std::vector<std::string>* warnings);

// Closes whichever link is up and shows its status text.
void CloseCliLink(TerminalView* view);

// How the options' link is opened, for a job's reopener.
LinkSettings CliLinkSettings(const CliOptions& options);

// Why the options' link did not open (the last try), and what to do about it.
std::string CliLinkFailure(const CliOptions& options);
