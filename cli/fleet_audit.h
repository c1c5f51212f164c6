// --audit FILE: one JSON line a unit and command, appended, so that who
// changed which unit to what, and when, can be told long after.
#pragma once

#include <string>

#include "cli/fleet.h"

// What every line of one run shares.
struct AuditRun {
  std::string login;    // who ran the tool
  std::string machine;  // where it ran
  std::string command;  // "download"
  std::string image;
  std::string imageSha256;
  std::string time;     // when the line is written, UTC
};

// One line, ending in a line feed. "before" is what the unit held before
// the command as the download's comparison found it (the pages equal from
// the image's start, and whether the whole image was), null where it did
// not run or reached no verdict; "after" is the read-back's findings. Both
// come from the unit's own summary.
std::string AuditLine(const AuditRun& run, const UnitResult& unit);

// Who runs this process, and on which machine; empty when the system does
// not say (cli/posix, cli/win32).
std::string LoginName();
std::string MachineName();
