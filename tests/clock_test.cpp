// The clock the limits are timed on: the system's steps by the millisecond
// and never goes back, and what is left of a limit is read from whichever
// clock is set, a coarse one and one that wraps at 2^32 included.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>

#include "util/pack.h"

namespace {

TEST(MonotonicClock, StepsByTheMillisecondAndNeverGoesBack) {
  // A tick count of 15.6 ms steps shows no step smaller than 15; waits
  // beside the sampling (a busy machine) only make steps larger, so the
  // smallest step seen is the clock's own.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  DWORD last = platform::SystemMonotonicMs();
  DWORD smallest = MAXDWORD;
  int steps = 0;
  while (std::chrono::steady_clock::now() < until && steps < 50) {
    const DWORD now = platform::SystemMonotonicMs();
    const DWORD step = now - last;
    ASSERT_LT(step, 0x80000000u) << "the clock went back from " << last << " to " << now;
    if (step > 0) {
      smallest = step < smallest ? step : smallest;
      ++steps;
    }
    last = now;
  }
  ASSERT_GT(steps, 0);
  EXPECT_LE(smallest, 2u) << "the clock steps by " << smallest << " ms";
}

DWORD s_fakeMs = 0;
DWORD FakeMs() { return s_fakeMs; }

TEST(MonotonicClock, LimitsAreReadFromTheClockThatIsSet) {
  const struct {
    const char* name;
    DWORD since;
    DWORD now;
    int32_t limitMs;
    int32_t left;
  } cases[] = {
      {"just sent", 1000, 1000, 50, 50},
      {"one coarse step on", 1000, 1015, 50, 35},
      {"three coarse steps on", 1000, 1046, 50, 4},
      {"four coarse steps: over", 1000, 1062, 50, 0},
      {"exactly at the limit", 1000, 1050, 50, 0},
      {"across the wrap", 0xFFFFFFF0u, 0x00000010u, 50, 18},
      {"over, across the wrap", 0xFFFFFFF0u, 0x00000030u, 50, 0},
      {"no limit", 1000, 1000, 0, 0},
  };
  const platform::MsClock before = platform::SetMsClockForTest(FakeMs);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s_fakeMs = c.now;
    EXPECT_EQ(MonotonicMs(), c.now);
    EXPECT_EQ(MsLeft(c.since, c.limitMs), c.left);
  }
  EXPECT_EQ(platform::SetMsClockForTest(before), &FakeMs);
  // The system's clock again.
  const DWORD a = MonotonicMs();
  const DWORD b = platform::SystemMonotonicMs();
  EXPECT_LT(b - a, 1000u);
}

}  // namespace
