// A bounded wait on a condition, for tests that must let something happen
// before they look, instead of sleeping a guessed time.
#pragma once

#include <chrono>
#include <thread>

#include "support/elapsed.h"

namespace testsupport {

// Checks done() every millisecond or so until it holds or limitMs has
// passed; returns its last answer, so a condition met just at the limit counts.
template <typename Done>
bool WaitUntil(Done done, int64_t limitMs) {
  const Clock::time_point start = Clock::now();
  while (!done()) {
    if (MsSince(start) >= limitMs) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace testsupport
