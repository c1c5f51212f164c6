// The fleet's schedule, the same on every system: at most --jobs units at a
// time, in list order, in the waves the plan asks for. The first interrupt
// starts no further unit and lets the running ones finish: a unit stopped
// mid-image sits in its bootloader until someone comes. The second asks
// each running one once to abort, and kills it if it has not ended within
// the limit. The processes themselves are the system's
// (cli/fleet_processes.h).
#include <atomic>
#include <chrono>

#include "cli/fleet.h"
#include "cli/fleet_process.h"
#include "cli/fleet_processes.h"
#include "cli/os_services.h"
#include "cli/utc_time.h"

namespace {
using Clock = std::chrono::steady_clock;

// How long one round of the schedule waits for output.
constexpr int kPollMs = 50;

std::atomic<int> s_stopSignals{0};
static_assert(std::atomic<int>::is_always_lock_free, "written from a signal handler");

// Ctrl-C, a service manager's stop, a closed terminal or console: the units
// run in process groups of their own and would otherwise run on unattended.
void OnStop() { s_stopSignals.fetch_add(1); }

// Tells the waves how a unit ended.
void CountEnded(const WavePlan& waves, size_t index, UnitState state, WaveCounts* counts) {
  if (state == UnitState::kCompleted) {
    ++counts->completed;
    return;
  }
  ++counts->notCompleted;
  if (index < waves.canary) ++counts->canaryNotCompleted;
}
}  // namespace

std::vector<UnitResult> RunFleet(const FleetPlan& plan,
                                 const std::function<void(const UnitResult&, size_t, size_t)>& onDone,
                                 bool* interrupted) {
  const size_t total = plan.units.size();
  std::vector<UnitResult> results(total);
  std::vector<std::chrono::system_clock::time_point> startedAt(total);
  for (size_t i = 0; i < total; ++i) results[i].unit = plan.units[i];
  const size_t jobs = plan.jobs < 1 ? 1 : static_cast<size_t>(plan.jobs);
  s_stopSignals.store(0);
  InterruptGuard signals(OnStop);
  FleetProcesses processes;
  size_t next = 0;
  size_t ended = 0;
  WaveCounts counts;
  bool draining = false;  // interrupted once: no further unit starts
  bool aborting = false;  // interrupted again: the running units are stopped
  std::string haltReason;
  Clock::time_point stopDeadline;
  while (next < total || processes.Running() > 0) {
    const int stops = s_stopSignals.load();
    if (!draining && stops >= 1) {
      draining = true;
      if (plan.onStopping) plan.onStopping(processes.Running(), false);
    }
    if (!aborting && stops >= 2) {
      aborting = true;
      stopDeadline = Clock::now() + std::chrono::seconds(kFleetStopLimitS);
      if (plan.onStopping) plan.onStopping(processes.Running(), true);
      processes.AskToStop();
    }
    if (aborting && Clock::now() > stopDeadline) processes.Kill();
    while (!draining && haltReason.empty() && processes.Running() < jobs && next < total) {
      counts.next = next;
      const WaveVerdict verdict = NextUnitVerdict(plan.waves, counts);
      if (verdict == WaveVerdict::kWait) break;
      if (verdict == WaveVerdict::kHalt) {
        haltReason = WaveHaltReason(plan.waves, counts);
        break;
      }
      std::string failure;
      startedAt[next] = std::chrono::system_clock::now();
      if (!processes.Start(next, UnitArgs(plan, plan.units[next]), &failure)) {
        results[next].state = UnitState::kFailed;
        results[next].outcome = failure;
        results[next].startUtc = results[next].endUtc = UtcText(startedAt[next]);
        CountEnded(plan.waves, next, UnitState::kFailed, &counts);
        onDone(results[next], ++ended, total);
      } else if (plan.onStart) {
        plan.onStart(plan.units[next]);
      }
      ++next;
    }
    // The rest stay "not started", saying why.
    for (; (draining || !haltReason.empty()) && next < total; ++next) {
      results[next].outcome = draining ? "not started: the fleet was interrupted" : haltReason;
    }
    for (auto& [index, process] : processes.Collect(kPollMs)) {
      results[index] = EndedUnitResult(plan.units[index], process, plan.imageSha256);
      results[index].startUtc = UtcText(startedAt[index]);
      results[index].endUtc = UtcText(std::chrono::system_clock::now());
      CountEnded(plan.waves, index, results[index].state, &counts);
      onDone(results[index], ++ended, total);
    }
  }
  if (interrupted != nullptr) *interrupted = draining;
  return results;
}
