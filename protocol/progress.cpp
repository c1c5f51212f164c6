/*
 * Turns a byte count into a percentage held within 0 to 100 and shows it as bar position and
 * label.
 */
#include "protocol/progress.h"

#include <cstdio>

void ShowProgress(IDownloadView* view, int32_t done, int32_t total) {
  const int32_t percent = DownloadPercent(done, total);
  char text[16];
  std::snprintf(text, sizeof text, " %d", percent);
  view->SetProgressPos(percent);
  view->SetDlgItemText(kIdcPercent, text);
}

int32_t DownloadPercent(int32_t sent, int32_t total) {
  if (total <= 0) return 100;
  // Widened first: in 32 bits, sent * 100 overflows above 21,474,836 bytes.
  const int64_t percent = static_cast<int64_t>(sent) * 100 / total;
  if (percent < 0) return 0;
  return percent > 100 ? 100 : static_cast<int32_t>(percent);
}
