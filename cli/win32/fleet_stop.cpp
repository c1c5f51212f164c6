#include "cli/win32/fleet_stop.h"

#include <cstdint>
#include <cwchar>
#include <string>

namespace {
constexpr wchar_t kStopVariable[] = L"LORVANE_FLEET_STOP";

void (*s_onStop)() = nullptr;

VOID CALLBACK OnStopSet(PVOID, BOOLEAN) { s_onStop(); }
}  // namespace

HANDLE MakeFleetStopEvent() {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  // Manual-reset, so one set releases the waits of all units; an auto-reset event would release
  // just one.
  HANDLE event = CreateEventW(&inherit, TRUE, FALSE, nullptr);
  if (event == nullptr) return nullptr;
  const std::wstring value = std::to_wstring(reinterpret_cast<uintptr_t>(event));
  if (!SetEnvironmentVariableW(kStopVariable, value.c_str())) {
    CloseHandle(event);
    return nullptr;
  }
  return event;
}

void DropFleetStopEvent(HANDLE event) {
  if (event == nullptr) return;
  SetEnvironmentVariableW(kStopVariable, nullptr);
  CloseHandle(event);
}

bool WatchFleetStop(void (*onStop)()) {
  wchar_t text[32];
  const DWORD n = GetEnvironmentVariableW(kStopVariable, text, sizeof text / sizeof text[0]);
  if (n == 0 || n >= sizeof text / sizeof text[0]) return false;
  // The event is this process's alone: nothing it starts is told of it.
  SetEnvironmentVariableW(kStopVariable, nullptr);
  wchar_t* end = nullptr;
  const unsigned long long value = std::wcstoull(text, &end, 10);
  HANDLE event = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
  DWORD flags = 0;
  if (*end != L'\0' || value == 0 || !GetHandleInformation(event, &flags)) return false;
  s_onStop = onStop;
  // Never unregistered: like the console handler it serves the whole run.
  HANDLE wait = nullptr;
  return RegisterWaitForSingleObject(&wait, event, OnStopSet, nullptr, INFINITE, WT_EXECUTEONLYONCE) != 0;
}
