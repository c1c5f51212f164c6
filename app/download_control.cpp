#include "app/download_control.h"

#include "platform/threads.h"
#include "protocol/download_thread.h"
#include "state/globals.h"

namespace {
// Set on the worker's own thread: it may reopen the link it uses between
// the rounds of its download.
thread_local bool t_onWorker = false;

DWORD WorkerMain(LPVOID view) {
  t_onWorker = true;
  return DownloadThread(view);
}

void ReleaseEndedWorker() {
  if (g_hDownloadThread == nullptr) return;
  CloseHandle(g_hDownloadThread);
  g_hDownloadThread = nullptr;
}
}  // namespace

bool IsWorkerActive() {
  return g_hDownloadThread != nullptr && WaitForSingleObject(g_hDownloadThread, 0) == WAIT_TIMEOUT;
}

bool OnWorkerThread() { return t_onWorker; }

WorkerStart StartDownloadWorker(IDownloadView* view) {
  if (IsWorkerActive()) return WorkerStart::kBusy;
  ReleaseEndedWorker();
  g_bRunning.store(1);
  HANDLE thread = CreateThread(nullptr, 0, WorkerMain, view, 0, nullptr);
  if (thread == nullptr) {
    // Left at 1, the flag would block every later start with no worker to clear it.
    g_bRunning.store(0);
    return WorkerStart::kThreadFailed;
  }
  g_hDownloadThread = thread;
  return WorkerStart::kStarted;
}

bool WaitForWorker(DWORD ms) {
  if (g_hDownloadThread == nullptr) return true;
  if (WaitForSingleObject(g_hDownloadThread, ms) != WAIT_OBJECT_0) return false;
  ReleaseEndedWorker();
  return true;
}

bool StopDownloadWorker(DWORD ms) {
  g_bRunning.store(0);
  return WaitForWorker(ms);
}
