// How the program lorvane-sim is told to stop (Ctrl-C, or SIGTERM where
// there are signals), so that it can save the flash first. One
// implementation per operating system (sim/posix, sim/win32).
#pragma once

namespace sim {

// Takes over the stop requests. Call before any thread starts.
void CatchStopRequests();
// Waits, without a limit, until a stop is requested.
void WaitForStopRequest();

}  // namespace sim
