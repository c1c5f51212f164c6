#include "platform/clock.h"

#include <windows.h>

#include <cstdint>

namespace platform {

// The counter's rate is fixed at boot; splitting whole seconds from the rest
// keeps the product within 64 bits however long the machine has run.
DWORD SystemMonotonicMs() {
  static const int64_t rate = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  const int64_t ms = count.QuadPart / rate * 1000 + count.QuadPart % rate * 1000 / rate;
  return static_cast<DWORD>(ms);
}

}  // namespace platform
