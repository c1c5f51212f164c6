// One unit's process on Windows: the fleet's job object, the command line,
// and pipes for its standard output and error that only it inherits.
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"

// One argument as CommandLineToArgvW (and the C runtime) reads it back:
// left bare when it has no blank or quote, otherwise quoted, with the
// backslashes before a quote or the closing quote doubled.
std::string QuoteArgument(const std::string& arg);

// The whole command line; the program is quoted on its own rule (it is read
// up to the next quote, with no backslash escapes).
std::string CommandLine(const std::vector<std::string>& args);

// A job object that ends every process in it when its last handle closes:
// the fleet keeps the only one, so a fleet that dies takes its units along.
// Null when the system refuses one.
HANDLE MakeKillOnCloseJob();

struct UnitProcess {
  HANDLE process = nullptr;
  DWORD id = 0;
  HANDLE out = nullptr;  // the reading ends, overlapped, on port
  HANDLE err = nullptr;
};

// Starts args[0] with args in job, in a process group of its own (so that
// Ctrl-C on the console reaches the fleet only, which passes it on once),
// standard input from NUL, standard output and error through pipes whose
// reading ends are tied to port with the keys given. Of the fleet's handles
// it inherits these and stopEvent (when not null), nothing else.
// False, with everything closed again, when it could not be started.
bool StartUnitProcess(const std::vector<std::string>& args, HANDLE job, HANDLE stopEvent, HANDLE port,
                      ULONG_PTR outKey, ULONG_PTR errKey, UnitProcess* started);
