// The fleet's schedule, the same on every system: at most --jobs units at a
// time, in list order; on an interrupt no further unit starts, each running
// one is asked once to abort and killed if it has not ended within the
// limit. The processes themselves are the system's (cli/fleet_processes.h).
#include <atomic>
#include <chrono>

#include "cli/fleet.h"
#include "cli/fleet_process.h"
#include "cli/fleet_processes.h"
#include "cli/os_services.h"

namespace {
using Clock = std::chrono::steady_clock;

// How long one round of the schedule waits for output.
constexpr int kPollMs = 50;

std::atomic<bool> s_stopAsked{false};
static_assert(std::atomic<bool>::is_always_lock_free, "written from a signal handler");

// Ctrl-C, a service manager's stop, a closed terminal or console: the units
// run in process groups of their own and would otherwise run on unattended.
void OnStop() { s_stopAsked.store(true); }
}  // namespace

std::vector<UnitResult> RunFleet(const FleetPlan& plan,
                                 const std::function<void(const UnitResult&, size_t, size_t)>& onDone,
                                 bool* interrupted) {
  const size_t total = plan.units.size();
  std::vector<UnitResult> results(total);
  for (size_t i = 0; i < total; ++i) results[i].unit = plan.units[i];
  const size_t jobs = plan.jobs < 1 ? 1 : static_cast<size_t>(plan.jobs);
  s_stopAsked.store(false);
  InterruptGuard signals(OnStop);
  FleetProcesses processes;
  size_t next = 0;
  size_t ended = 0;
  bool stopping = false;
  Clock::time_point stopDeadline;
  while (next < total || processes.Running() > 0) {
    if (!stopping && s_stopAsked.load()) {
      stopping = true;
      stopDeadline = Clock::now() + std::chrono::seconds(kFleetStopLimitS);
      processes.AskToStop();
    }
    if (stopping && Clock::now() > stopDeadline) processes.Kill();
    while (!stopping && processes.Running() < jobs && next < total) {
      std::string failure;
      if (!processes.Start(next, UnitArgs(plan, plan.units[next]), &failure)) {
        results[next].state = UnitState::kFailed;
        results[next].outcome = failure;
        onDone(results[next], ++ended, total);
      } else if (plan.onStart) {
        plan.onStart(plan.units[next]);
      }
      ++next;
    }
    if (stopping && next < total) next = total;  // the rest stay "not started"
    for (auto& [index, process] : processes.Collect(kPollMs)) {
      results[index] = EndedUnitResult(plan.units[index], process);
      onDone(results[index], ++ended, total);
    }
  }
  for (UnitResult& r : results) {
    if (r.state == UnitState::kNotStarted) r.outcome = "not started: the fleet was interrupted";
  }
  if (interrupted != nullptr) *interrupted = stopping;
  return results;
}
