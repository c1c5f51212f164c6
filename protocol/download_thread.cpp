#include "protocol/download_thread.h"

#include "protocol/download_job.h"
#include "state/globals.h"

DWORD DownloadThread(LPVOID param) {
  auto* view = static_cast<IDownloadView*>(param);
  if (view == nullptr) return static_cast<DWORD>(-1);
  return RunDownloadThread(DefaultDownloadJob(view));
}

DWORD RunDownloadThread(const DownloadJob& job) {
  const DownloadFindings found = RunDownload(job);
  job.view->DownloadEnded(found);
  g_bRunning.store(0);
  return 0;
}
