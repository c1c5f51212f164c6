// How an erase of many pages is split into requests, each of which the
// unit can finish within one attempt's limit. Pure.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win_types.h"

// Pages one erase request asks for at most. An erase attempt waits 1000 ms
// for its answer; a 1 KiB page of this controller family takes at most
// about 40 ms to erase, so 16 pages (640 ms) fit with room for the unit's
// own overhead, where the 255 pages of the largest image (10.2 s) fit no
// attempt, nor three of them.
constexpr uint32_t kErasePagesPerRequest = 16;

struct EraseRange {
  DWORD address;  // of the range's first page
  BYTE count;     // pages, 1 to kErasePagesPerRequest
};

// The requests that erase `count` pages from the page at `address`, in
// address order: whole ranges of perRequest pages, the rest in the last.
// No pages, or perRequest 0: no requests.
std::vector<EraseRange> PlanErase(DWORD address, uint32_t count, DWORD pageSize,
                                  uint32_t perRequest = kErasePagesPerRequest);
