// Starting, watching and stopping the download worker, for the window and
// the command-line tool. Only one worker may ever use theFlow: a worker that
// was aborted (g_bRunning cleared) still counts as active until its thread
// has ended, because it finishes the command it is running first.
//
// All four calls belong to one thread (the window's thread, or the tool's
// main thread); the worker itself only clears g_bRunning when it ends.
#pragma once

#include "platform/win_types.h"
#include "protocol/download_job.h"
#include "protocol/download_view.h"

// Longest time a worker needs to end after an abort: the running command
// with all its attempts (an erase, or the information record and the exit),
// with room to spare on a loaded machine.
constexpr DWORD kWorkerStopLimitMs = 10000;

// Texts for actions refused while a worker is active.
constexpr const char* kTextWorkerBusy = "正在下载，请稍后再试";

// Status texts of the download handlers, the same in the window and the tool.
constexpr const char* kTextDownloading = "下载中...";
constexpr const char* kTextAborted = "已终止...";
constexpr const char* kTextFileTypeRefused = "暂不支持该文件类型";

enum class WorkerStart {
  kStarted,      // g_bRunning is 1, the thread runs, g_hDownloadThread holds it
  kBusy,         // a worker is still active (maybe finishing after an abort); nothing changed
  kThreadFailed  // no thread could be made; g_bRunning is back to 0
};

// True while a worker thread has not yet ended.
bool IsWorkerActive();

// The download handler's start: refuses while a worker is active, otherwise
// sets g_bRunning to 1 and runs DownloadThread(view) on a new thread. The
// view must stay alive until the worker has ended (see StopDownloadWorker).
// The caller checks the link and the file choice first, as the window does.
WorkerStart StartDownloadWorker(IDownloadView* view);
// The same for a job of the caller's (its view, rounds, read-back choice,
// reopener): runs RunDownloadThread(job) on a copy of it. What the job
// points to must stay alive until the worker has ended; its findings go to
// job.view->DownloadEnded. Its abort flag is g_bRunning, whatever the job
// names: the abort button and StopDownloadWorker clear that one.
WorkerStart StartDownloadWorker(const DownloadJob& job);

// Waits up to ms for the worker to end without stopping it; true when no
// worker is active any more (its thread handle is then released).
bool WaitForWorker(DWORD ms);

// Clears g_bRunning and waits up to ms for the worker to end. Call it before
// the view, theFlow or theApp.m_sock go away (closing the window, leaving
// the tool); true when no worker is active any more.
bool StopDownloadWorker(DWORD ms);
