#include "protocol/erase_ranges.h"

#include "protocol/flow.h"
#include "protocol/progress.h"

EraseResult EraseRanges(IDownloadView* view, const std::vector<EraseRange>& ranges, const std::atomic<BYTE>& running,
                        EraseStop* stop) {
  uint32_t total = 0;
  for (const EraseRange& r : ranges) total += r.count;
  const bool progress = ranges.size() > 1;
  if (progress) ShowProgress(view, 0, static_cast<int32_t>(total));
  *stop = EraseStop();
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (theFlow.ErasePages(ranges[i].address, ranges[i].count) != 1) {
      stop->address = ranges[i].address;
      return EraseResult::kFailed;
    }
    stop->pagesErased += ranges[i].count;
    if (progress) ShowProgress(view, static_cast<int32_t>(stop->pagesErased), static_cast<int32_t>(total));
    if (i + 1 < ranges.size() && running.load() != 1) return EraseResult::kAborted;
  }
  return EraseResult::kDone;
}
