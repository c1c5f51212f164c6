#include "cli/terminal_view.h"

namespace {
constexpr int kBarWidth = 40;
}

TerminalView::TerminalView(FILE* out, FILE* err, bool showBar) : m_out(out), m_err(err), m_showBar(showBar) {}

void TerminalView::SetStatusText(const char* text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  PrintStatusLocked(text);
}

void TerminalView::SetDlgItemText(int id, const char* text) {
  // The percent label is drawn by the bar; only the status label is a line.
  if (id != kIdcStatus) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  PrintStatusLocked(text);
}

void TerminalView::SetProgressPos(int32_t pos) {
  if (!m_showBar) return;
  if (pos < 0) pos = 0;
  if (pos > 100) pos = 100;
  char bar[kBarWidth + 1];
  const int filled = pos * kBarWidth / 100;
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  std::lock_guard<std::mutex> lock(m_mutex);
  std::fprintf(m_err, "\r[%s] %3d%%", bar, static_cast<int>(pos));
  std::fflush(m_err);
  m_barOnLine = true;
}

std::string TerminalView::LastStatus() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lastStatus;
}

void TerminalView::FinishBar() {
  std::lock_guard<std::mutex> lock(m_mutex);
  EndBarLineLocked();
}

void TerminalView::PrintStatusLocked(const char* text) {
  EndBarLineLocked();
  std::fprintf(m_out, "%s\n", text);
  std::fflush(m_out);
  m_lastStatus = text;
}

void TerminalView::EndBarLineLocked() {
  if (!m_barOnLine) return;
  std::fputc('\n', m_err);
  std::fflush(m_err);
  m_barOnLine = false;
}
