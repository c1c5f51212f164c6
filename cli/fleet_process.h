// What the fleet does the same way on every system once a unit's process
// has ended (cli/fleet_scheduler.cpp over cli/fleet_processes.h): its output
// kept, its summary and last diagnosis read, its state told from its exit.
#pragma once

#include <cstddef>
#include <string>

#include "cli/fleet.h"

// Output kept per stream and unit; only the end of it is ever used.
constexpr size_t kUnitKeepBytes = 64 * 1024;

// Appends data to text, keeping the last kUnitKeepBytes.
void KeepUnitOutput(std::string* text, const char* data, size_t count);

// How one unit's process ended and what it wrote.
struct EndedProcess {
  int exitCode = -1;  // -1: ended from outside
  int signal = 0;     // the signal that ended it, on POSIX
  std::string endedBy;  // what ended it from outside ("signal 9"); empty when it exited
  double seconds = 0;
  std::string outText;
  std::string errText;
};

// The unit's result: its summary from the last line of its standard output,
// its detail from the last diagnosis on its standard error, its state from
// the exit (130, or ended from outside: aborted).
UnitResult EndedUnitResult(const FleetUnit& unit, const EndedProcess& ended);
