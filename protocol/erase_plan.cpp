#include "protocol/erase_plan.h"

std::vector<EraseRange> PlanErase(DWORD address, uint32_t count, DWORD pageSize, uint32_t perRequest) {
  std::vector<EraseRange> ranges;
  if (perRequest == 0) return ranges;
  // The count travels in one byte.
  if (perRequest > 255) perRequest = 255;
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = count - done < perRequest ? count - done : perRequest;
    ranges.push_back({address + done * pageSize, static_cast<BYTE>(n)});
    done += n;
  }
  return ranges;
}
