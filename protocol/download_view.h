// What the download worker may touch of the window it reports to. The
// window implements it by carrying each call to its own thread in order;
// the command-line tool implements it for a terminal. Calls never block on
// a busy window.
#pragma once

#include <cstdint>

// Dialog control numbers that the worker writes.
constexpr int kIdcStatus = 1005;
constexpr int kIdcProgress = 1009;
constexpr int kIdcPercent = 1010;

class IDownloadView {
 public:
  virtual ~IDownloadView() = default;
  // The status label through its bound control object (m_lblStatus).
  virtual void SetStatusText(const char* text) = 0;
  // A control's text by dialog control number (1005 status, 1010 percent).
  virtual void SetDlgItemText(int id, const char* text) = 0;
  // The progress bar's position (m_progress), 0 to 100.
  virtual void SetProgressPos(int32_t pos) = 0;
};
