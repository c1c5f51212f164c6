// The download worker: one whole upgrade on a thread of its own.
#pragma once

#include "platform/win_types.h"
#include "protocol/download_view.h"

// Thread procedure. The argument is the IDownloadView* of the window (or
// terminal) that shows the status texts and progress. Returns 0 when it
// ends, (DWORD)-1 at once for a null argument.
DWORD DownloadThread(LPVOID view);
