// When a fleet may start its next unit: a canary wave that goes first and
// alone, and a failure limit after which no unit starts. Pure logic; the
// scheduler (cli/fleet_scheduler.cpp) asks before every start.
#pragma once

#include <cstddef>
#include <string>

// --max-failures K or K%: K units, or K per cent of the fleet (rounded up,
// at least one unit). count 0: no limit.
struct FailureLimit {
  size_t count = 0;
  bool percent = false;
};

// Empty when text is a limit ("3", "10%"), with *limit set; otherwise what
// is wrong with it.
std::string ParseFailureLimit(const std::string& text, FailureLimit* limit);

// How many failed units stop a fleet of `total` (0: none stop it).
size_t FailureThreshold(const FailureLimit& limit, size_t total);

struct WavePlan {
  size_t canary = 0;            // the first units of the list, alone
  size_t failureThreshold = 0;  // failed units that stop the starts; 0: none
};

// What the schedule knows when it is about to start a unit.
struct WaveCounts {
  size_t next = 0;               // the unit's place in the list
  size_t completed = 0;          // among the units ended
  size_t notCompleted = 0;       // failed or aborted, among the units ended
  size_t canaryNotCompleted = 0; // of those, canary units
};

enum class WaveVerdict {
  kStart,     // start it now
  kWait,      // not yet: the canary wave is still running
  kHalt,      // start no further unit; the reason is WaveHaltReason's
};

WaveVerdict NextUnitVerdict(const WavePlan& plan, const WaveCounts& counts);

// The outcome of the units a halt leaves unstarted.
std::string WaveHaltReason(const WavePlan& plan, const WaveCounts& counts);
