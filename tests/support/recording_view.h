// A download view that records what the worker shows, for tests. Safe to
// call from the worker's thread while the test thread reads it.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/download_findings.h"
#include "protocol/download_view.h"

class RecordingView : public IDownloadView {
 public:
  void SetStatusText(const char* text) override;
  void SetDlgItemText(int id, const char* text) override;
  void SetProgressPos(int32_t pos) override;
  void DownloadEnded(const DownloadFindings& found) override;

  // Status label texts in order, whichever way they were set.
  std::vector<std::string> Statuses() const;
  std::string LastStatus() const;
  std::vector<int32_t> Positions() const;
  std::vector<std::string> PercentTexts() const;
  // What the worker handed over when it ended (empty before).
  DownloadFindings Findings() const;
  // Called on the worker's thread after every progress update.
  void OnProgress(std::function<void(int32_t)> hook);

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_statuses;
  std::vector<int32_t> m_positions;
  std::vector<std::string> m_percents;
  std::function<void(int32_t)> m_onProgress;
  DownloadFindings m_found;
};
