// Waiting for received bytes on Windows: the driver's input queue count
// (ClearCommError's cbInQue), looked at every millisecond up to the limit,
// so the read time-outs the caller set stay untouched.
#include "platform/serial.h"

BOOL WaitCommInput(HANDLE h, DWORD limitMs) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    DWORD errors = 0;
    COMSTAT stat{};
    if (!ClearCommError(h, &errors, &stat)) return FALSE;
    if (stat.cbInQue > 0) return TRUE;
    if (GetTickCount64() - start >= limitMs) return FALSE;
    Sleep(1);
  }
}
