// The download worker: one whole upgrade on a thread of its own.
#pragma once

#include "platform/win_types.h"
#include "protocol/download_view.h"
#include "protocol/download_texts.h"
#include "protocol/link_health.h"
#include "protocol/progress.h"

// Thread procedure. The argument is the IDownloadView* of the window (or
// terminal) that shows the status texts and progress. Returns 0 when it
// ends, (DWORD)-1 at once for a null argument. Clears g_bRunning when it ends.
DWORD DownloadThread(LPVOID view);

struct DownloadJob;
// What DownloadThread does with a job of its own: runs it, hands its
// findings to the job's view, clears g_bRunning. The job's view is not null.
DWORD RunDownloadThread(const DownloadJob& job);
