// Fleet mode needs one process per unit, started, watched and interrupted
// together; that is not built for Windows yet. Every unit is reported as
// failed without starting, with a text that says so.
#include "cli/fleet.h"

#include <cstdio>

std::vector<UnitResult> RunFleet(const FleetPlan& plan,
                                 const std::function<void(const UnitResult&, size_t, size_t)>& onDone,
                                 bool* interrupted) {
  std::fprintf(stderr,
               "lorvane-iap: --hosts (many units at once) is not available on Windows yet; "
               "run lorvane-iap once per unit with --host\n");
  std::vector<UnitResult> results(plan.units.size());
  for (size_t i = 0; i < plan.units.size(); ++i) {
    results[i].unit = plan.units[i];
    results[i].state = UnitState::kFailed;
    results[i].outcome = "not started: fleet mode is not available on Windows";
    onDone(results[i], i + 1, plan.units.size());
  }
  if (interrupted != nullptr) *interrupted = false;
  return results;
}
