// Small synchronisation pieces of the reader device channel: an event that
// hands a result to a waiting thread, a critical section and a scoped lock.
#pragma once

#include "platform/threads.h"
#include "platform/win_types.h"

class CWaitEvent {
 public:
  CWaitEvent();
  ~CWaitEvent();
  CWaitEvent(const CWaitEvent&) = delete;
  CWaitEvent& operator=(const CWaitEvent&) = delete;

  BYTE Create();
  BYTE Release();
  BYTE Signal(BYTE result);
  int32_t Wait(DWORD timeoutMs);
  BYTE WaitReleased(int32_t timeoutMs);
  bool IsCreated() const;
  static void Pause(int32_t ms);

 private:
  HANDLE m_hEvent;
  BYTE m_bResult;
  // The waiter creates and releases the event while other threads signal it
  // or poll for its release: the guard keeps a signal from reaching a handle
  // that is being closed.
  mutable CRITICAL_SECTION m_guard;
};

class CLock {
 public:
  CLock();
  ~CLock();
  CLock(const CLock&) = delete;
  CLock& operator=(const CLock&) = delete;
  void Enter();
  void Leave();

 private:
  CRITICAL_SECTION m_cs;
};

class CAutoLock {
 public:
  explicit CAutoLock(CLock* lock);
  ~CAutoLock();
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CLock* m_pLock;
};
