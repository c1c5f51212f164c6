/*
 * Passes a one-byte result between threads through a manual-reset event, and guards shared data
 * with critical sections. The waiter calls Create, Wait and Release in that order, while another
 * thread calls Signal, or WaitReleased to end the wait and see the event closed. Handle and result
 * change only under the guard.
 */
#include "link/sync.h"

#include <algorithm>

namespace {
// WaitReleased looks for the release at this interval.
constexpr int32_t kReleaseCheckMs = 100;
}  // namespace

CWaitEvent::CWaitEvent() : m_hEvent(nullptr), m_bResult(0) { InitializeCriticalSection(&m_guard); }

CWaitEvent::~CWaitEvent() {
  // Release enters the guard, so the guard must be deleted after it.
  Release();
  DeleteCriticalSection(&m_guard);
}

BYTE CWaitEvent::Create() {
  EnterCriticalSection(&m_guard);
  BYTE made = 0;
  if (m_hEvent == nullptr) {
    // Manual reset: once signalled, further waits return at once until the event is released and
    // created again.
    HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (ev != nullptr) {
      m_hEvent = ev;
      m_bResult = 0;
      made = 1;
    }
  }
  LeaveCriticalSection(&m_guard);
  return made;
}

BYTE CWaitEvent::Release() {
  EnterCriticalSection(&m_guard);
  BYTE closed = 0;
  if (m_hEvent != nullptr) {
    CloseHandle(m_hEvent);
    m_hEvent = nullptr;
    m_bResult = 0;
    closed = 1;
  }
  LeaveCriticalSection(&m_guard);
  return closed;
}

BYTE CWaitEvent::Signal(BYTE result) {
  EnterCriticalSection(&m_guard);
  // Stored before the event is set, so the woken waiter finds it. Without an event the value is
  // lost, because Create clears it.
  m_bResult = result;
  BYTE set = (m_hEvent != nullptr && SetEvent(m_hEvent)) ? 1 : 0;
  LeaveCriticalSection(&m_guard);
  return set;
}

int32_t CWaitEvent::Wait(DWORD timeoutMs) {
  // Only the thread that created the event waits on it and releases it, so
  // the handle stays valid through the wait without holding the guard (which
  // would shut out the signal).
  EnterCriticalSection(&m_guard);
  HANDLE ev = m_hEvent;
  LeaveCriticalSection(&m_guard);
  if (ev == nullptr) return -1;
  DWORD outcome = WaitForSingleObject(ev, timeoutMs);
  if (outcome == WAIT_TIMEOUT) return 0;
  if (outcome != WAIT_OBJECT_0) return -1;
  EnterCriticalSection(&m_guard);
  BYTE result = m_bResult;
  LeaveCriticalSection(&m_guard);
  // A zero result reads as -1, just like a missing event; 0 is kept for the time-out.
  return result == 0 ? -1 : 1;
}

BYTE CWaitEvent::WaitReleased(int32_t timeoutMs) {
  if (timeoutMs <= 0) return 0;
  if (Signal(0) != 1) return 0;
  // Whole intervals, at least one: 250 ms gives 2 checks (200 ms), 50 ms gives 1 (100 ms).
  int32_t checks = std::max(timeoutMs, kReleaseCheckMs) / kReleaseCheckMs;
  for (int32_t i = 0; i < checks; ++i) {
    Pause(kReleaseCheckMs);
    if (!IsCreated()) return 1;
  }
  return 0;
}

bool CWaitEvent::IsCreated() const {
  EnterCriticalSection(&m_guard);
  bool exists = m_hEvent != nullptr;
  LeaveCriticalSection(&m_guard);
  return exists;
}

void CWaitEvent::Pause(int32_t ms) {
  if (ms > 0) Sleep(static_cast<DWORD>(ms));
}

CLock::CLock() { InitializeCriticalSection(&m_cs); }
CLock::~CLock() { DeleteCriticalSection(&m_cs); }
void CLock::Enter() { EnterCriticalSection(&m_cs); }
void CLock::Leave() { LeaveCriticalSection(&m_cs); }

CAutoLock::CAutoLock(CLock* lock) : m_pLock(lock) {
  if (m_pLock != nullptr) m_pLock->Enter();
}

CAutoLock::~CAutoLock() {
  if (m_pLock != nullptr) m_pLock->Leave();
}
