// Waiting on a serial port on Windows. Received bytes are awaited by the
// driver itself (read time-outs that end at the first byte), never by
// looking at the queue in a loop: a Sleep(1) lasts some 15.6 ms on current
// Windows. A write is followed by its time on the wire, as the driver
// returns once the bytes are queued, not sent.
#include "platform/serial.h"

#include <cstdint>

namespace {
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// Beyond a frame's wire time a driver may still hold bytes; the queue is
// looked at this many times at most, each after its own wire time.
constexpr int kDrainLooksMost = 8;

int64_t NowUs() {
  LARGE_INTEGER count;
  LARGE_INTEGER frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return count.QuadPart / frequency.QuadPart * 1000000 + count.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}

// Waits us microseconds on a high-resolution timer where the system has
// one (Windows 10 1803 and later), so a wait of 6 ms is not 15.6.
void WaitUs(int64_t us) {
  if (us <= 0) return;
  HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  if (timer == nullptr) timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  const DWORD boundMs = static_cast<DWORD>(us / 1000 + 50);
  LARGE_INTEGER due;
  due.QuadPart = -us * 10;  // relative, in 100 ns units
  if (timer != nullptr && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
    WaitForSingleObject(timer, boundMs);
  } else {
    Sleep(static_cast<DWORD>((us + 999) / 1000));
  }
  if (timer != nullptr) CloseHandle(timer);
}

// Microseconds one character takes on the line at the port's rate and
// frame; 0 when the port does not say.
int64_t CharacterUs(HANDLE h) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb) || dcb.BaudRate == 0) return 0;
  // Half bits: start, data, parity, stop (1, 1.5 or 2).
  const int64_t stopHalves = dcb.StopBits == ONESTOPBIT ? 2 : dcb.StopBits == ONE5STOPBITS ? 3 : 4;
  const int64_t halves = 2 + 2 * dcb.ByteSize + (dcb.Parity == NOPARITY ? 0 : 2) + stopHalves;
  return (halves * 1000000 / 2 + dcb.BaudRate - 1) / dcb.BaudRate;
}
}  // namespace

BOOL ReadCommWithin(HANDLE h, void* buffer, DWORD count, DWORD* done, DWORD limitMs) {
  if (done != nullptr) *done = 0;
  // Acknowledges a line error first: with fAbortOnError it would stop the read.
  DWORD errors = 0;
  if (!ClearCommError(h, &errors, nullptr)) return FALSE;
  COMMTIMEOUTS kept{};
  if (!GetCommTimeouts(h, &kept)) return FALSE;
  COMMTIMEOUTS awaiting = kept;
  awaiting.ReadIntervalTimeout = MAXDWORD;
  awaiting.ReadTotalTimeoutMultiplier = limitMs == 0 ? 0 : MAXDWORD;
  awaiting.ReadTotalTimeoutConstant = limitMs == MAXDWORD ? MAXDWORD - 1 : limitMs;
  if (!SetCommTimeouts(h, &awaiting)) return FALSE;
  const BOOL read = ReadFile(h, buffer, count, done, nullptr);
  const DWORD readError = GetLastError();
  SetCommTimeouts(h, &kept);
  SetLastError(readError);
  return read;
}

BOOL SendCommBytes(HANDLE h, const void* buffer, DWORD count, DWORD* done) {
  const int64_t began = NowUs();
  if (!WriteFile(h, buffer, count, done, nullptr)) return FALSE;
  const DWORD sent = done != nullptr ? *done : count;
  const int64_t characterUs = CharacterUs(h);
  WaitUs(began + characterUs * sent - NowUs());
  for (int look = 0; look < kDrainLooksMost && characterUs > 0; ++look) {
    COMSTAT stat{};
    DWORD errors = 0;
    if (!ClearCommError(h, &errors, &stat) || stat.cbOutQue == 0) break;
    WaitUs(characterUs * stat.cbOutQue);
  }
  return TRUE;
}
