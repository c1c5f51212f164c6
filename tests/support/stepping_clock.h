// A clock as coarse as Windows' tick count: the time since Start() in steps
// of 15.625 ms (64 ticks a second), set as the clock every limit is timed
// on while an object lives. Header only, for the tests of both sides.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/clock.h"

namespace testsupport {

class SteppingClock {
 public:
  static constexpr int64_t kStepUs = 15625;
  // How far one reading may be from the true time, rounded up to whole ms.
  static constexpr int64_t kStepMs = (kStepUs + 999) / 1000;

  SteppingClock() {
    Origin() = std::chrono::steady_clock::now();
    m_before = platform::SetMsClockForTest(&Read);
  }
  ~SteppingClock() { platform::SetMsClockForTest(m_before); }
  SteppingClock(const SteppingClock&) = delete;
  SteppingClock& operator=(const SteppingClock&) = delete;

 private:
  static std::chrono::steady_clock::time_point& Origin() {
    static std::chrono::steady_clock::time_point origin;
    return origin;
  }
  static DWORD Read() {
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - Origin()).count();
    return static_cast<DWORD>(us / kStepUs * kStepUs / 1000);
  }
  platform::MsClock m_before;
};

}  // namespace testsupport
