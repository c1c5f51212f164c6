// The download worker's view for a terminal: status texts as lines on one
// stream, the progress as a bar on another (only when that is a terminal),
// with the rate and the time left, and a live line while the download waits
// for the bootloader or the erase. Called from the worker's thread while
// the main thread waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

// First, so that every file that sees this class sees its calls under the
// same names: the system's headers on Windows rename SetDlgItemText.
#include "platform/win_types.h"
#include "protocol/download_view.h"

// What a download is waiting on, for the live line; kNone: the bar speaks.
enum class DownloadWait { kNone, kBootloader, kErase };

// "waiting for the bootloader… 12 s", "erasing… 2 s".
std::string WaitText(DownloadWait wait, int64_t seconds);
// "writing 12.3 KiB/s, 4 s left": doneBytes of totalBytes moved in seconds.
// Empty while nothing is measured yet.
std::string RateText(const char* pass, int64_t doneBytes, int64_t totalBytes, double seconds);

class TerminalView : public IDownloadView {
 public:
  TerminalView(FILE* out, FILE* err, bool showBar);

  void SetStatusText(const char* text) override;
  void SetDlgItemText(int id, const char* text) override;
  void SetProgressPos(int32_t pos) override;

  // A status text from the main thread (link and abort texts).
  void ShowStatus(const char* text) { SetStatusText(text); }
  // The last status text shown, by either way.
  std::string LastStatus();
  // Ends the bar's line so that later output starts on a line of its own.
  void FinishBar();
  // The bytes a full bar stands for, for the rate.
  void SetImageBytes(int64_t bytes);
  // From the main thread while the worker runs: the live line of a wait,
  // drawn again as its whole seconds change.
  void Tick(DownloadWait wait);

 private:
  using Clock = std::chrono::steady_clock;
  void PrintStatusLocked(const char* text);
  void EndBarLineLocked();
  void DrawLineLocked(const std::string& text);

  std::mutex m_mutex;
  FILE* m_out;
  FILE* m_err;
  bool m_showBar;
  bool m_barOnLine = false;
  std::string m_lastStatus;
  int64_t m_imageBytes = 0;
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
  // The bar of an erase that goes out in ranges, -1 before its first range
  // is confirmed: drawn with the erase's seconds, not as writing.
  int32_t m_erasePos = -1;
  std::string EraseLineLocked(int64_t seconds) const;
};
