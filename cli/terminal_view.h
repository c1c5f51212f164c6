// The download worker's view for a terminal: status texts as lines on one
// stream, the progress as a bar on another (only when that is a terminal).
// Called from the worker's thread while the main thread waits.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "protocol/download_view.h"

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

 private:
  void PrintStatusLocked(const char* text);
  void EndBarLineLocked();

  std::mutex m_mutex;
  FILE* m_out;
  FILE* m_err;
  bool m_showBar;
  bool m_barOnLine = false;
  std::string m_lastStatus;
};
