/*
 * Runs a close callback once, then calls an open callback until it succeeds, cutting the last
 * pause to what is left of one time budget.
 */
#include "app/link_reopen.h"

#include "app/link_control.h"
#include "state/globals.h"
#include "util/pack.h"

bool ReopenUntilBack(const std::function<void()>& close, const std::function<bool()>& open) {
  close();
  SleepMs(kLinkSettleMs);
  const DWORD began = MonotonicMs();
  for (int32_t failed = 1; g_bRunning.load() == 1; ++failed) {
    if (open()) return true;
    const int32_t left = MsLeft(began, kLinkReturnMs);
    if (left == 0) break;
    const int32_t pause = LinkRetryPauseMs(failed);
    SleepMs(pause < left ? pause : left);
  }
  return false;
}
