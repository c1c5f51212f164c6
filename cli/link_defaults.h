// Defaults of the link that the command line leaves open: the unit's host
// or serial port and the serial rate, from the environment (LORVANE_HOST,
// LORVANE_PORT, LORVANE_BAUD), then from a small file of "key = value"
// lines (host, port, baud; # comments). The command line wins over the
// environment, the environment over the file.
#pragma once

#include <string>

#include "cli/cli_options.h"

// The settings of one source; empty when that source does not set it.
// Each value with where it was found ("LORVANE_PORT", "FILE:3").
struct LinkDefaults {
  std::string host, hostFrom;
  std::string port, portFrom;
  std::string baud, baudFrom;
};

// Reads the text of a config file named name (for the errors). False with
// "NAME:LINE: ..." in *error for a line that is no known setting.
bool ParseConfigText(const std::string& text, const std::string& name, LinkDefaults* found, std::string* error);

// Where each default of *options came from: "LORVANE_PORT", "FILE:3", or
// empty for the command line and the built-in defaults.
struct DefaultsOrigin {
  std::string link;
  std::string baud;
};

// Fills what the command line left open in *options from environment and
// file (either may be empty). A value is checked as its option would be;
// false with a sentence naming the variable or file line at fault. A source
// that names both a host and a serial port is refused: which link is meant
// is not clear.
bool ApplyLinkDefaults(const LinkDefaults& environment, const LinkDefaults& file, CliOptions* options, DefaultsOrigin* origin, std::string* error);

// The environment's settings, read with getenv.
LinkDefaults EnvironmentDefaults();

// The file's settings into *found; a file that is not there sets nothing.
// False with why in *error when it is there but cannot be read or parsed.
bool FileDefaults(const std::string& path, LinkDefaults* found, std::string* error);
