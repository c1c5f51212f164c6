// The download worker's view for a terminal or a log: status texts as lines
// on one stream, the progress on another. On a terminal a bar that fits its
// width, with the rate and the time left of the whole job, and a live line
// while the tool connects or waits for the bootloader or the erase; on a
// pipe or file a plain line every 10 % or 5 s. Called from the worker's
// thread while the main thread waits.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

// First, so that every file that sees this class sees its calls under the
// same names: the system's headers on Windows rename SetDlgItemText.
#include "platform/win_types.h"
#include "protocol/download_findings.h"
#include "protocol/download_view.h"

// What the tool is waiting on, for the live line; kNone: the bar speaks.
enum class DownloadWait { kNone, kConnect, kBootloader, kErase };

// "waiting for the bootloader… 12 s", "erasing… 2 s", "connecting… 3 s".
std::string WaitText(DownloadWait wait, int64_t seconds);
// "writing 12.3 KiB/s, 4 s left": doneBytes of totalBytes moved in seconds.
// Empty while nothing is measured yet.
std::string RateText(const char* pass, int64_t doneBytes, int64_t totalBytes, double seconds);
// The bytes from fromPos (0..100) of pass passIndex (0 the write, 1 the
// read-back) to the end of a job of passes passes over imageBytes: what the
// time left covers.
int64_t JobBytesFrom(int32_t fromPos, int64_t imageBytes, int32_t passes, int32_t passIndex);
// The bar's line fitted into columns (less one, so that the terminal never
// wraps it): "[####....] 42%  rate", the bar shortened or left out and the
// rate cut when the columns are few. Columns of 0 are taken as 80.
std::string FitBarLine(int32_t pos, const std::string& rate, int columns);
// The columns a text takes on a terminal: wide (Chinese) characters two.
size_t TextColumns(const std::string& text);

enum class ProgressStyle {
  kBar,    // standard error is a terminal
  kPlain,  // a pipe or a file: a line now and then
  kNone,   // -q, or a view with no progress (check, the fleet)
};

struct ViewSetup {
  ProgressStyle progress = ProgressStyle::kNone;
  // The English meaning of each Chinese status text on standard error.
  bool english = false;
  // The terminal's columns now (asked at each draw, for a resized window).
  int (*columns)(FILE* stream) = nullptr;
  // What clears the rest of a line; empty: lines are padded instead.
  const char* clearToEnd = "";
};

// The tool's setup for standard error as it is: a bar on a terminal, lines
// in a log, no progress with quiet or without progress; the English
// meanings unless quiet or the user reads Chinese.
ViewSetup ToolViewSetup(bool quiet, bool progress, FILE* err);

class TerminalView : public IDownloadView {
 public:
  TerminalView(FILE* out, FILE* err, const ViewSetup& setup);

  void SetStatusText(const char* text) override;
  void SetDlgItemText(int id, const char* text) override;
  void SetProgressPos(int32_t pos) override;
  // Keeps the worker's findings for the main thread, which reads them once
  // the worker has ended.
  void DownloadEnded(const DownloadFindings& found) override { m_found = found; }
  const DownloadFindings& Findings() const { return m_found; }

  // A status text from the main thread (link and abort texts).
  void ShowStatus(const char* text) { SetStatusText(text); }
  // The last status text shown, by either way.
  std::string LastStatus();
  // Ends the bar's line so that later output starts on a line of its own.
  void FinishBar();
  // The bytes a full bar stands for, and the passes of the whole job (the
  // write, and the read-back unless it is skipped), for the time left.
  void SetImageBytes(int64_t bytes, int32_t passes = 1);
  // From the main thread while the worker runs: the live line of a wait,
  // drawn again as its whole seconds change.
  void Tick(DownloadWait wait);
  // Called with the pass and the percent at every move of the bar, also
  // when the bar is not shown (--json-lines).
  void SetProgressListener(std::function<void(const char* pass, int32_t percent)> listener) {
    m_listener = std::move(listener);
  }

 private:
  using Clock = std::chrono::steady_clock;
  void PrintStatusLocked(const char* text);
  void EndBarLineLocked();
  void DrawLineLocked(const std::string& text);
  void PlainLineLocked(const std::string& text);
  int ColumnsLocked() const;

  std::mutex m_mutex;
  DownloadFindings m_found;
  std::function<void(const char*, int32_t)> m_listener;
  FILE* m_out;
  FILE* m_err;
  ViewSetup m_setup;
  bool m_barOnLine = false;
  std::string m_lastStatus;
  int64_t m_imageBytes = 0;
  int32_t m_passes = 1;
  int32_t m_passIndex = 0;  // 0 writing, 1 reading back
  // The pass the bar measures (writing, then reading back) and where its
  // rate is measured from: the first position seen in it.
  const char* m_pass = "writing";
  bool m_anchored = false;
  int32_t m_anchorPos = 0;
  int32_t m_lastPos = 0;
  Clock::time_point m_anchorTime;
  DownloadWait m_wait = DownloadWait::kNone;
  Clock::time_point m_waitStart;
  int64_t m_waitShown = -1;  // the seconds on the live line now
  // The plain lines: the tenth of the bar and the time of the last one.
  int32_t m_plainTenth = -1;
  Clock::time_point m_plainTime;
  // The bar of an erase that goes out in ranges, -1 before its first range
  // is confirmed: drawn with the erase's seconds, never as writing.
  int32_t m_erasePos = -1;
  std::string EraseLineLocked(int64_t seconds) const;
};

// While one exists, a thread of its own ticks the view with wait every
// 50 ms: the live line of a step that blocks the main thread (the connect,
// a single command's handshake).
class WaitTicker {
 public:
  WaitTicker(TerminalView* view, DownloadWait wait);
  ~WaitTicker();
  WaitTicker(const WaitTicker&) = delete;
  WaitTicker& operator=(const WaitTicker&) = delete;

 private:
  std::mutex m_mutex;
  std::condition_variable m_stop;
  bool m_stopped = false;
  std::thread m_thread;
};
