// The clock every time limit of the tool is timed on: milliseconds since an
// arbitrary start, monotonic, wrapping at 2^32 as a tick count does, and of
// millisecond resolution. Windows' tick count (GetTickCount) steps by some
// 15.6 ms, which made a 50 ms limit end after 35; there the clock is the
// performance counter (QueryPerformanceCounter), on POSIX steady_clock.
#pragma once

#include "platform/win_types.h"

DWORD MonotonicMs();

namespace platform {

// The system's clock behind MonotonicMs, whatever a test set.
DWORD SystemMonotonicMs();

// Tests only: MonotonicMs reads clock (null: the system's again) from now
// on; returns the clock it read before.
using MsClock = DWORD (*)();
MsClock SetMsClockForTest(MsClock clock);

}  // namespace platform
