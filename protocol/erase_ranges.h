// An erase of many pages sent as the requests of its plan
// (protocol/erase_plan.h), one after another, with the progress between
// them.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/win_types.h"
#include "protocol/download_view.h"
#include "protocol/erase_plan.h"

struct EraseStop {
  uint32_t pagesErased = 0;  // pages of the ranges the unit confirmed
  DWORD address = 0;         // of the range that was not confirmed
};

enum class EraseResult { kDone, kFailed, kAborted };

// Sends every range in order. A range that is not confirmed ends it with
// kFailed; an abort (running cleared) is honoured between ranges, once
// the running one is confirmed. More than one range moves the progress
// bar and the percent label from 0 to 100 by pages, as the read-back does.
EraseResult EraseRanges(IDownloadView* view, const std::vector<EraseRange>& ranges, const std::atomic<BYTE>& running,
                        EraseStop* stop);
