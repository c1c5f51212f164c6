/*
 * Every recorder and reader takes the same mutex for its whole access, and the readers return
 * copies, so a test can inspect a list while the worker keeps adding to it. Status texts set
 * directly or through the dialog item land in one list, in order of arrival.
 */
#include "support/recording_view.h"

void RecordingView::SetStatusText(const char* text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_statuses.emplace_back(text);
}

void RecordingView::SetDlgItemText(int id, const char* text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Texts for ids other than these two are dropped.
  if (id == kIdcStatus) m_statuses.emplace_back(text);
  if (id == kIdcPercent) m_percents.emplace_back(text);
}

void RecordingView::SetProgressPos(int32_t pos) {
  std::function<void(int32_t)> hook;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_positions.push_back(pos);
    // The hook is copied under the lock but called after its release: the mutex is not recursive,
    // so a hook that calls Positions() must not run while it is held.
    hook = m_onProgress;
  }
  if (hook) hook(pos);
}

void RecordingView::DownloadEnded(const DownloadFindings& found) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_found = found;
}

DownloadFindings RecordingView::Findings() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_found;
}

std::vector<std::string> RecordingView::Statuses() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_statuses;
}

std::string RecordingView::LastStatus() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_statuses.empty() ? std::string() : m_statuses.back();
}

std::vector<int32_t> RecordingView::Positions() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_positions;
}

std::vector<std::string> RecordingView::PercentTexts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_percents;
}

void RecordingView::OnProgress(std::function<void(int32_t)> hook) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_onProgress = std::move(hook);
}
