// Threads, events, critical sections, sleeping and the millisecond tick.
// Handles from CreateThread and CreateEventA are closed with CloseHandle;
// closing a thread's handle does not stop the thread.
#pragma once

#include <memory>

#include "platform/handles.h"

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID);

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

// Suspends the calling thread; 0 returns at once.
void Sleep(DWORD ms);
// Milliseconds since an arbitrary start, wrapping at 2^32 (monotonic clock).
DWORD GetTickCount();

// Starts fn(param) on a new thread. Attributes and stack size are accepted
// for the caller's sake and ignored; creation flags other than 0 fail.
HANDLE CreateThread(void* attributes, size_t stackSize, LPTHREAD_START_ROUTINE fn, LPVOID param,
                    DWORD creationFlags, DWORD* threadId);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
#define STILL_ACTIVE 259u

// Events. Names are not supported (null only).
HANDLE CreateEventA(void* attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE ev);
BOOL ResetEvent(HANDLE ev);
// Works on events (set state) and threads (finished).
DWORD WaitForSingleObject(HANDLE h, DWORD ms);

// Critical section: a recursive mutex, as on the original platform.
struct CRITICAL_SECTION {
  void* impl = nullptr;
};
void InitializeCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);
