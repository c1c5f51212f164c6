/*
 * Backs Win32-style thread, event, wait and critical-section calls with the C++ standard library.
 * Threads and events are kernel objects behind handles, each with a flag guarded by a mutex and
 * announced through a condition variable. The thread body or SetEvent sets the flag under the
 * mutex, and WaitForSingleObject sleeps until it sees the flag or runs out of time. Critical
 * sections stand apart: each holds a heap-allocated recursive mutex from InitializeCriticalSection
 * to DeleteCriticalSection.
 */
#include "platform/threads.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;

// State shared by a thread and every handle to it, so that closing the
// handle early never pulls the state from under the running thread.
struct ThreadState {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  // Keeps STILL_ACTIVE until the thread function returns, so GetExitCodeThread can answer at once
  // for a running thread.
  DWORD exitCode = STILL_ACTIVE;
};

class ThreadObject : public platform::KernelObject {
 public:
  explicit ThreadObject(std::shared_ptr<ThreadState> s) : state(std::move(s)) {}
  std::shared_ptr<ThreadState> state;
};

class EventObject : public platform::KernelObject {
 public:
  EventObject(bool manual, bool initial) : manualReset(manual), signalled(initial) {}
  std::mutex mutex;
  std::condition_variable cv;
  bool manualReset;
  bool signalled;
};

// The caller holds the lock, and ready is tested under it before sleeping and after each wake-up,
// so a signal sent before the wait is not missed and a spurious wake-up is ignored. With ms 0 this
// is a plain poll.
template <typename Pred>
DWORD WaitOn(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, DWORD ms, Pred ready) {
  if (ms == INFINITE) {
    cv.wait(lock, ready);
    return WAIT_OBJECT_0;
  }
  return cv.wait_for(lock, std::chrono::milliseconds(ms), ready) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}
}  // namespace

void Sleep(DWORD ms) {
  if (ms == 0) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

DWORD GetTickCount() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
  // Keeps the low 32 bits, so the count wraps after about 49.7 days. Unsigned subtraction still
  // gives the elapsed time across a wrap: from 0xFFFFFFFB to 5 is 10 ms.
  return static_cast<DWORD>(ms);
}

HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE fn, LPVOID param, DWORD creationFlags, DWORD* threadId) {
  if (fn == nullptr || creationFlags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto state = std::make_shared<ThreadState>();
  try {
    std::thread t([state, fn, param] {
      // Runs before the lock is taken; holding the mutex here would block waiters with a timeout
      // and GetExitCodeThread for the thread's whole life.
      DWORD code = fn(param);
      std::lock_guard<std::mutex> lock(state->mutex);
      // Stored in the same locked section as finished, so whoever sees the thread finished also
      // reads its final code.
      state->exitCode = code;
      state->finished = true;
      state->done.notify_all();
    });
    t.detach();
  } catch (const std::system_error&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId != nullptr) *threadId = 0;
  return platform::ToHandle(new ThreadObject(state));
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  auto* t = platform::FromHandle<ThreadObject>(thread);
  if (t == nullptr || exitCode == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(t->state->mutex);
  *exitCode = t->state->exitCode;
  return TRUE;
}

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, LPCSTR name) {
  if (name != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return platform::ToHandle(new EventObject(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE ev) {
  auto* e = platform::FromHandle<EventObject>(ev);
  if (e == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(e->mutex);
  e->signalled = true;
  e->cv.notify_all();
  return TRUE;
}

BOOL ResetEvent(HANDLE ev) {
  auto* e = platform::FromHandle<EventObject>(ev);
  if (e == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(e->mutex);
  e->signalled = false;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) {
  if (auto* e = platform::FromHandle<EventObject>(h)) {
    std::unique_lock<std::mutex> lock(e->mutex);
    DWORD r = WaitOn(lock, e->cv, ms, [e] { return e->signalled; });
    // Still under the lock of the wait: SetEvent wakes every waiter, but the first to get the
    // mutex clears an auto-reset event and the others go back to sleep.
    if (r == WAIT_OBJECT_0 && !e->manualReset) e->signalled = false;
    return r;
  }
  if (auto* t = platform::FromHandle<ThreadObject>(h)) {
    ThreadState& s = *t->state;
    std::unique_lock<std::mutex> lock(s.mutex);
    return WaitOn(lock, s.done, ms, [&s] { return s.finished; });
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

void InitializeCriticalSection(CRITICAL_SECTION* cs) { cs->impl = new std::recursive_mutex(); }

void DeleteCriticalSection(CRITICAL_SECTION* cs) {
  delete static_cast<std::recursive_mutex*>(cs->impl);
  cs->impl = nullptr;
}

void EnterCriticalSection(CRITICAL_SECTION* cs) { static_cast<std::recursive_mutex*>(cs->impl)->lock(); }
void LeaveCriticalSection(CRITICAL_SECTION* cs) { static_cast<std::recursive_mutex*>(cs->impl)->unlock(); }
