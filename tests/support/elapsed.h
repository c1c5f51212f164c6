// Elapsed time for the bounded waits and time checks of the tests.
#pragma once

#include <chrono>
#include <cstdint>

namespace testsupport {
using Clock = std::chrono::steady_clock;

inline int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}
}  // namespace testsupport
