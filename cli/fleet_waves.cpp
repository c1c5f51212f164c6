/*
 * Turns a failure limit's text into a threshold and judges from the counts whether the next unit
 * starts, waits or halts. A percentage needs the fleet's size, so parsing and FailureThreshold are
 * separate steps. No state is kept between calls.
 */
#include "cli/fleet_waves.h"

#include <cstdlib>

#include "util/printable.h"

namespace {
constexpr size_t kMostFailures = 1000000;
}  // namespace

std::string ParseFailureLimit(const std::string& text, FailureLimit* limit) {
  const bool percent = !text.empty() && text.back() == '%';
  const std::string digits = percent ? text.substr(0, text.size() - 1) : text;
  // Seven digits are enough for kMostFailures and cannot overflow strtoul; text that fails here
  // becomes 0, which the range check refuses.
  const bool numeric = !digits.empty() && digits.size() <= 7 && digits.find_first_not_of("0123456789") == std::string::npos;
  const size_t value = numeric ? std::strtoul(digits.c_str(), nullptr, 10) : 0;
  const size_t most = percent ? 100 : kMostFailures;
  if (value < 1 || value > most) {
    return "needs a number of units from 1 to " + std::to_string(kMostFailures) + " or a share from 1% to 100%, not '" +
           Printable(text) + "'";
  }
  limit->count = value;
  limit->percent = percent;
  return std::string();
}

size_t FailureThreshold(const FailureLimit& limit, size_t total) {
  if (limit.count == 0) return 0;
  if (!limit.percent) return limit.count;
  // Adding 99 rounds up: 10% of 25 units gives (250 + 99) / 100 = 3.
  const size_t share = (limit.count * total + 99) / 100;
  // An empty fleet gives 0, which would mean no limit.
  return share < 1 ? 1 : share;
}

namespace {
bool CanaryFailed(const WavePlan& plan, const WaveCounts& c) { return plan.canary > 0 && c.canaryNotCompleted > 0; }
bool LimitReached(const WavePlan& plan, const WaveCounts& c) {
  return plan.failureThreshold > 0 && c.notCompleted >= plan.failureThreshold;
}
}  // namespace

WaveVerdict NextUnitVerdict(const WavePlan& plan, const WaveCounts& c) {
  // Tested first, so the limit also stops canaries not yet started.
  if (LimitReached(plan, c)) return WaveVerdict::kHalt;
  if (c.next < plan.canary) return WaveVerdict::kStart;
  // Past the canary wave: every canary must have ended, and completed.
  if (CanaryFailed(plan, c)) return WaveVerdict::kHalt;
  // Until then only canaries have ended.
  if (c.completed + c.notCompleted < plan.canary) return WaveVerdict::kWait;
  return WaveVerdict::kStart;
}

// Tests the limit first, as NextUnitVerdict does, so it is the reason named when both apply.
std::string WaveHaltReason(const WavePlan& plan, const WaveCounts& c) {
  if (LimitReached(plan, c)) {
    return "not started: " + std::to_string(c.notCompleted) + " units did not complete, the --max-failures limit";
  }
  return "not started: a canary unit did not complete";
}
