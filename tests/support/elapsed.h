// Elapsed time for the bounded waits and time checks of the tests.
#pragma once

#include <chrono>
#include <cstdint>

namespace testsupport {
using Clock = std::chrono::steady_clock;

// How far a measured wait may fall short of the time it waited: the tick
// counts that the waits use advance in steps (about 15.6 ms on Windows, and
// Wine's clocks may disagree by a millisecond), so a wait of 100 ms can
// measure 99 here.
constexpr int64_t kClockGrainMs = 16;

inline int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The least a wait of ms may measure.
constexpr int64_t AtLeastMs(int64_t ms) { return ms > kClockGrainMs ? ms - kClockGrainMs : 0; }
}  // namespace testsupport
