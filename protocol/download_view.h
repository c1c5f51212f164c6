// What the download worker may touch of the window it reports to. The
// window implements it by carrying each call to its own thread in order;
// the command-line tool implements it for a terminal. Calls never block on
// a busy window.
#pragma once

#include <cstdint>

struct DownloadFindings;

// Dialog control numbers that the worker writes.
constexpr int kIdcStatus = 1005;
constexpr int kIdcProgress = 1009;
constexpr int kIdcPercent = 1010;

// The steps of a download, as a view names them to the operator.
enum class DownloadStep {
  kWaking,     // waking the bootloader (the handshake)
  kErasing,
  kWriting,
  kVerifying,  // reading the image back
  kRecord,     // writing the information record
  kLeaving,    // telling the bootloader to leave
};

class IDownloadView {
 public:
  virtual ~IDownloadView() = default;
  // The status label through its bound control object (m_lblStatus).
  virtual void SetStatusText(const char* text) = 0;
  // A control's text by dialog control number (1005 status, 1010 percent).
  virtual void SetDlgItemText(int id, const char* text) = 0;
  // The progress bar's position (m_progress), 0 to 100.
  virtual void SetProgressPos(int32_t pos) = 0;
  // A step begins (each round goes through them again). Called before the
  // step's own status texts; views that show none ignore it.
  virtual void StepStarted(DownloadStep /*step*/) {}
  // The worker is done; found holds its findings
  // (protocol/download_findings.h). Called on the worker's thread, just
  // before it ends.
  virtual void DownloadEnded(const DownloadFindings& /*found*/) {}
};
