#include "cli/terminal_view.h"

#include <cmath>
#include <cstring>

#include "app/download_control.h"
#include "protocol/verify_image.h"

namespace {
constexpr int kBarWidth = 40;
// Every line drawn over another is padded to this, so that no tail of a
// longer one stays behind.
constexpr size_t kLineBytes = 72;
constexpr double kKiB = 1024.0;
}  // namespace

std::string WaitText(DownloadWait wait, int64_t seconds) {
  const char* what = wait == DownloadWait::kErase ? "erasing" : "waiting for the bootloader";
  return std::string(what) + "… " + std::to_string(seconds) + " s";
}

std::string RateText(const char* pass, int64_t doneBytes, int64_t totalBytes, double seconds) {
  if (doneBytes <= 0 || seconds <= 0) return std::string();
  const double rate = static_cast<double>(doneBytes) / seconds;
  const double left = static_cast<double>(totalBytes > doneBytes ? totalBytes - doneBytes : 0) / rate;
  char text[96];
  if (rate >= kKiB) {
    std::snprintf(text, sizeof text, "%s %.1f KiB/s, %.0f s left", pass, rate / kKiB, std::ceil(left));
  } else {
    std::snprintf(text, sizeof text, "%s %.0f B/s, %.0f s left", pass, rate, std::ceil(left));
  }
  return text;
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

namespace {
// "[#####.....]  39%"
std::string BarText(int32_t pos) {
  char bar[kBarWidth + 1];
  const int filled = pos * kBarWidth / 100;
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  char line[kBarWidth + 16];
  std::snprintf(line, sizeof line, "[%s] %3d%%", bar, static_cast<int>(pos));
  return line;
}
}  // namespace

std::string TerminalView::EraseLineLocked(int64_t seconds) const {
  return BarText(m_erasePos) + "  " + WaitText(DownloadWait::kErase, seconds);
}

void TerminalView::SetProgressPos(int32_t pos) {
  if (!m_showBar) return;
  if (pos < 0) pos = 0;
  if (pos > 100) pos = 100;
  std::lock_guard<std::mutex> lock(m_mutex);
  const Clock::time_point now = Clock::now();
  if (m_wait == DownloadWait::kErase) {
    // The erase's ranges move the bar; the writing has not begun.
    m_erasePos = pos;
    DrawLineLocked(EraseLineLocked(std::chrono::duration_cast<std::chrono::seconds>(now - m_waitStart).count()));
    return;
  }
  // A bar that goes back is a new round writing again from a page on.
  if (!m_anchored || pos < m_lastPos) {
    m_anchored = true;
    m_anchorPos = pos;
    m_anchorTime = now;
  }
  m_lastPos = pos;
  const int64_t done = static_cast<int64_t>(pos - m_anchorPos) * m_imageBytes / 100;
  const int64_t total = static_cast<int64_t>(100 - m_anchorPos) * m_imageBytes / 100;
  const std::string rate = RateText(m_pass, done, total, std::chrono::duration<double>(now - m_anchorTime).count());
  m_wait = DownloadWait::kNone;
  DrawLineLocked(BarText(pos) + (rate.empty() ? "" : "  " + rate));
}

std::string TerminalView::LastStatus() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lastStatus;
}

void TerminalView::FinishBar() {
  std::lock_guard<std::mutex> lock(m_mutex);
  EndBarLineLocked();
}

void TerminalView::SetImageBytes(int64_t bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_imageBytes = bytes;
}

void TerminalView::Tick(DownloadWait wait) {
  if (!m_showBar) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (wait == DownloadWait::kNone) {
    m_wait = wait;
    return;
  }
  if (wait != m_wait) {
    m_wait = wait;
    m_waitStart = Clock::now();
    m_waitShown = -1;
    m_erasePos = -1;
  }
  const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_waitStart).count();
  if (seconds == m_waitShown) return;
  m_waitShown = seconds;
  DrawLineLocked(wait == DownloadWait::kErase && m_erasePos >= 0 ? EraseLineLocked(seconds) : WaitText(wait, seconds));
}

void TerminalView::PrintStatusLocked(const char* text) {
  EndBarLineLocked();
  std::fprintf(m_out, "%s\n", text);
  std::fflush(m_out);
  m_lastStatus = text;
  // The bar runs twice: the image written, then read back.
  const bool writing = std::strcmp(text, kTextDownloading) == 0;
  if (writing || std::strcmp(text, kTextVerifying) == 0) {
    m_pass = writing ? "writing" : "reading back";
    m_anchored = false;
  }
}

void TerminalView::DrawLineLocked(const std::string& text) {
  const std::string padded = text.size() < kLineBytes ? text + std::string(kLineBytes - text.size(), ' ') : text;
  std::fprintf(m_err, "\r%s", padded.c_str());
  std::fflush(m_err);
  m_barOnLine = true;
}

void TerminalView::EndBarLineLocked() {
  if (!m_barOnLine) return;
  std::fputc('\n', m_err);
  std::fflush(m_err);
  m_barOnLine = false;
  m_waitShown = -1;
}
