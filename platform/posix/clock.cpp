#include "platform/clock.h"

#include <chrono>

namespace platform {

DWORD SystemMonotonicMs() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<DWORD>(ms.count());
}

}  // namespace platform
