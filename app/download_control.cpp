#include "app/download_control.h"

#include <memory>

#include "platform/threads.h"
#include "protocol/download_thread.h"
#include "state/globals.h"

namespace {
// The worker's own copy of its job, freed when the thread is done with it.
DWORD WorkerMain(LPVOID param) {
  const std::unique_ptr<DownloadJob> job(static_cast<DownloadJob*>(param));
  return RunDownloadThread(*job);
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

WorkerStart StartDownloadWorker(IDownloadView* view) { return StartDownloadWorker(DefaultDownloadJob(view)); }

WorkerStart StartDownloadWorker(const DownloadJob& job) {
  if (IsWorkerActive()) return WorkerStart::kBusy;
  ReleaseEndedWorker();
  g_bRunning.store(1);
  auto copy = std::make_unique<DownloadJob>(job);
  copy->running = &g_bRunning;
  HANDLE thread = CreateThread(nullptr, 0, WorkerMain, copy.get(), 0, nullptr);
  if (thread != nullptr) copy.release();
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
