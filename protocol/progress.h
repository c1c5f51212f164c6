// The progress a download shows: the bar's position and the percent label.
#pragma once

#include <cstdint>

#include "protocol/download_view.h"

// Percentage of the image sent after `sent` of `total` bytes, 0 to 100;
// 100 for an empty image.
int32_t DownloadPercent(int32_t sent, int32_t total);

// Sets the progress bar and the percent label for done of total bytes.
void ShowProgress(IDownloadView* view, int32_t done, int32_t total);
