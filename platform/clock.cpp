#include "platform/clock.h"

#include <atomic>

namespace {
std::atomic<platform::MsClock> s_clock{nullptr};
}  // namespace

DWORD MonotonicMs() {
  const platform::MsClock clock = s_clock.load(std::memory_order_relaxed);
  return clock != nullptr ? clock() : platform::SystemMonotonicMs();
}

namespace platform {

MsClock SetMsClockForTest(MsClock clock) { return s_clock.exchange(clock); }

}  // namespace platform
