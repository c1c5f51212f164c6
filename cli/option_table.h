// The options of lorvane-iap as a user reads about them: one row each, with
// the commands it applies to and its default. The help of the tool and of
// each command, and the suggestion for a mistyped option, come from here.
// A new option is one new row.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_options.h"

// Bit of a command in OptionRow::commands.
constexpr unsigned CommandBit(CliCommand command) { return 1u << static_cast<unsigned>(command); }

// The commands that read what a unit holds and write nothing to it.
constexpr unsigned kUnitStateCommands =
    CommandBit(CliCommand::kVerify) | CommandBit(CliCommand::kIdentify) | CommandBit(CliCommand::kBackup);
constexpr unsigned kLinkCommands = CommandBit(CliCommand::kDownload) | CommandBit(CliCommand::kEnter) |
                                   CommandBit(CliCommand::kExit) | CommandBit(CliCommand::kRead) |
                                   CommandBit(CliCommand::kWrite) | kUnitStateCommands;
constexpr unsigned kEveryCommand = ~0u;

struct OptionRow {
  const char* names;      // "--host", or "-v, --verbose"
  const char* valueName;  // "HOST"; empty for a flag
  std::string help;
  std::string defaultText;  // shown as "(default ...)"; empty: none
  unsigned commands;        // the commands it applies to
};

// In the order the help lists them.
const std::vector<OptionRow>& OptionRows();

// The row of an option by one of its names ("--host", "-v"); null if none.
const OptionRow* FindOptionRow(const std::string& name);

// The option nearest to a mistyped one ("-b" gives "--baud"); empty when
// none is near enough to be a likely meaning.
std::string NearestOption(const std::string& typed);

// The help of the whole tool (kNone), or of one command: its words and only
// the options that apply to it.
std::string HelpText(CliCommand command);
