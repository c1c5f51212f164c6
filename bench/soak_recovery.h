// The recoverable part of a soak plan: timelines the tool's recovery rounds
// must get through (see Recovery in bench/soak_plan.h), and the director
// that arms the faults of those that hang on what the tool does rather
// than on a frame number known beforehand.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "bench/soak_plan.h"
#include "sim/unit.h"

namespace measure {

// The n-th recoverable timeline of a soak: each kind on both links in
// every run of twenty (a dropped connection over TCP only).
void PlanRecovery(uint32_t n, std::mt19937_64& dice, SoakCase* c);

// The kind of the n-th recoverable timeline. A read-back difference needs a
// unit that stores a byte wrong, which only a hostile soak plans.
Recovery RecoveryOf(uint32_t n);
bool NeedsHostileUnit(Recovery recovery);

// Whether the unit showed every fault of the case's recoverable timeline.
bool RecoveryHit(const SoakCase& c, const sim::Counters& counters);
// Timelines that are no trouble at all: the first round completes. And
// those whose first round completes unless the fault changed the flash.
bool CompletesInOneRound(Recovery recovery);
bool MayCompleteInOneRound(Recovery recovery);
const char* RecoveryName(Recovery recovery);

// Watches the unit's trace while a download runs and changes its faults
// once the tool got so far: the record refused only the first time, the
// exit's answer lost, the erase of the second round refused. The unit's
// trace runs under its lock, so the changes are made from a thread of
// their own; the tool's pauses (the settle before the exit, the half
// second between rounds) leave it ample time.
class RecoveryDirector {
 public:
  RecoveryDirector(sim::Unit& unit, Recovery recovery);
  ~RecoveryDirector();
  RecoveryDirector(const RecoveryDirector&) = delete;
  // Whether a timeline has faults for the director to arm.
  static bool Needed(Recovery recovery);
  RecoveryDirector& operator=(const RecoveryDirector&) = delete;

 private:
  // What the trace showed, for the thread to act on.
  struct Seen {
    uint32_t erases = 0;
    uint32_t recordReadFrame = 0;  // 0 until the record is first read after it was written
    bool recordWritten = false;    // the probe reads the record before anything is written
    uint32_t refusals = 0;         // writes or erases the unit refused by a fault
  };
  void OnTrace(const std::string& line);
  void Run();
  void Act(const Seen& seen);

  sim::Unit& unit_;
  const Recovery recovery_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Seen seen_;
  bool stop_ = false;
  int stepsTaken_ = 0;  // the thread's own: how far the timeline went
  std::thread thread_;
};

}  // namespace measure
