#include "sim/stop_request.h"

#include "platform/threads.h"

namespace sim {

namespace {
HANDLE g_stopRequested = nullptr;

// Runs on a thread the console starts: Ctrl-C, Ctrl-Break, closing the
// console window or logging off all ask the unit to save and stop.
BOOL WINAPI OnConsoleControl(DWORD) {
  SetEvent(g_stopRequested);
  return TRUE;
}
}  // namespace

void CatchStopRequests() {
  g_stopRequested = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void WaitForStopRequest() { WaitForSingleObject(g_stopRequested, INFINITE); }

}  // namespace sim
