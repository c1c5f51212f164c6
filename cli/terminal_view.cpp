#include "cli/terminal_view.h"

#include <unistd.h>

#include <cmath>
#include <cstring>

#include "app/download_control.h"
#include "app/unit_state.h"
#include "cli/os_services.h"
#include "cli/status_meanings.h"
#include "protocol/pre_read.h"
#include "protocol/verify_image.h"

namespace {
constexpr int kAssumedColumns = 80;
constexpr int kLongestBar = 40;
constexpr int kShortestBar = 10;  // below this the bar says nothing: left out
constexpr double kKiB = 1024.0;
// A plain line at least every so often while anything runs, and at every
// tenth of the bar.
constexpr int64_t kPlainEverySeconds = 5;
constexpr int32_t kPlainEveryPercent = 10;
constexpr int kTickMs = 50;

// The longest start of text that fits columns, cut between characters.
std::string CutToColumns(const std::string& text, size_t columns) {
  size_t used = 0;
  size_t at = 0;
  while (at < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const size_t bytes = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    const size_t width = TextColumns(text.substr(at, bytes));
    if (used + width > columns) break;
    used += width;
    at += bytes;
  }
  return text.substr(0, at);
}
}  // namespace

size_t TextColumns(const std::string& text) {
  size_t columns = 0;
  for (size_t at = 0; at < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      ++columns;
      ++at;
      continue;
    }
    const size_t bytes = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    uint32_t point = lead & (bytes == 4 ? 0x07 : bytes == 3 ? 0x0F : 0x1F);
    for (size_t i = 1; i < bytes && at + i < text.size(); ++i) point = (point << 6) | (text[at + i] & 0x3F);
    // East Asian wide characters and full-width forms take two columns.
    const bool wide = (point >= 0x1100 && point <= 0x115F) || (point >= 0x2E80 && point <= 0xA4CF) ||
                      (point >= 0xAC00 && point <= 0xD7A3) || (point >= 0xF900 && point <= 0xFAFF) ||
                      (point >= 0xFF00 && point <= 0xFF60) || (point >= 0xFFE0 && point <= 0xFFE6);
    columns += wide ? 2 : 1;
    at += bytes;
  }
  return columns;
}

std::string WaitText(DownloadWait wait, int64_t seconds) {
  const char* what = wait == DownloadWait::kErase     ? "erasing"
                     : wait == DownloadWait::kConnect ? "connecting"
                                                      : "waiting for the bootloader";
  return std::string(what) + "… " + std::to_string(seconds) + " s";
}

// Returning early on zero bytes or zero time keeps both divisions below from dividing by zero. For
// 20480 of 61440 bytes in 4 s the rate is 5120 B/s, shown as 5.0 KiB/s, and the 40960 bytes left
// take 8 s.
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

int64_t JobBytesFrom(int32_t fromPos, int64_t imageBytes, int32_t passes, int32_t passIndex) {
  const int32_t later = passes - 1 - passIndex;
  return static_cast<int64_t>(100 - fromPos) * imageBytes / 100 + static_cast<int64_t>(later > 0 ? later : 0) * imageBytes;
}

std::string FitBarLine(int32_t pos, const std::string& rate, int columns) {
  // The last column is left free: a terminal that wraps there would scroll.
  const size_t room = static_cast<size_t>((columns > 0 ? columns : kAssumedColumns) - 1);
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(pos));
  const std::string tail = std::string(" ") + percent + (rate.empty() ? "" : "  " + rate);
  const size_t tailColumns = TextColumns(tail);
  // "[" and "]" around the bar.
  const long barRoom = static_cast<long>(room) - static_cast<long>(tailColumns) - 2;
  const long width = barRoom > kLongestBar ? kLongestBar : barRoom;
  if (width < kShortestBar) return CutToColumns(tail.substr(1), room);
  const long filled = pos * width / 100;
  std::string bar = "[";
  for (long i = 0; i < width; ++i) bar += i < filled ? '#' : '.';
  return bar + "]" + tail;
}

ViewSetup ToolViewSetup(bool quiet, bool progress, FILE* err) {
  ViewSetup setup;
  setup.progress = quiet || !progress            ? ProgressStyle::kNone
                   : StreamIsConsole(err)      ? ProgressStyle::kBar
                                              : ProgressStyle::kPlain;
  setup.english = !quiet && !ChineseLocale();
  setup.columns = TerminalColumns;
  setup.clearToEnd = kClearToLineEnd;
  return setup;
}

TerminalView::TerminalView(FILE* out, FILE* err, const ViewSetup& setup) : m_out(out), m_err(err), m_setup(setup) {}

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

std::string TerminalView::EraseLineLocked(int64_t seconds) const {
  return FitBarLine(m_erasePos, WaitText(DownloadWait::kErase, seconds), ColumnsLocked());
}

void TerminalView::SetProgressPos(int32_t pos) {
  if (m_listener) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listener(m_pass, pos < 0 ? 0 : pos > 100 ? 100 : pos);
  }
  if (m_setup.progress == ProgressStyle::kNone) return;
  if (pos < 0) pos = 0;
  if (pos > 100) pos = 100;
  std::lock_guard<std::mutex> lock(m_mutex);
  const Clock::time_point now = Clock::now();
  if (m_wait == DownloadWait::kErase) {
    // The erase's ranges move the bar; the writing has not begun. A log
    // hears of the erase from the wait's own lines.
    m_erasePos = pos;
    if (m_setup.progress == ProgressStyle::kBar) {
      DrawLineLocked(EraseLineLocked(std::chrono::duration_cast<std::chrono::seconds>(now - m_waitStart).count()));
    }
    return;
  }
  // A bar that goes back is a new round writing again from a page on.
  if (!m_anchored || pos < m_lastPos) {
    m_anchored = true;
    m_anchorPos = pos;
    m_anchorTime = now;
    m_plainTenth = -1;  // a log hears of the new round at once
  }
  m_lastPos = pos;
  // The time left is the whole job's: the rest of this pass, and the passes
  // after it at the same rate. A comparison's end decides what follows it,
  // so its time left is its own.
  const int64_t done = static_cast<int64_t>(pos - m_anchorPos) * m_imageBytes / 100;
  const bool comparing = std::strcmp(m_pass, "comparing") == 0;
  const int64_t total = JobBytesFrom(m_anchorPos, m_imageBytes, comparing ? 1 : m_passes, comparing ? 0 : m_passIndex);
  const std::string rate = RateText(m_pass, done, total, std::chrono::duration<double>(now - m_anchorTime).count());
  m_wait = DownloadWait::kNone;
  if (m_setup.progress == ProgressStyle::kBar) {
    DrawLineLocked(FitBarLine(pos, rate, ColumnsLocked()));
    return;
  }
  const int32_t tenth = pos / kPlainEveryPercent;
  if (tenth == m_plainTenth && now - m_plainTime < std::chrono::seconds(kPlainEverySeconds)) return;
  m_plainTenth = tenth;
  char percent[8];
  std::snprintf(percent, sizeof percent, "%d%%", static_cast<int>(pos));
  PlainLineLocked(std::string(m_pass) + " " + percent + (rate.empty() ? "" : ", " + rate.substr(std::strlen(m_pass) + 1)));
}

std::string TerminalView::LastStatus() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lastStatus;
}

void TerminalView::FinishBar() {
  std::lock_guard<std::mutex> lock(m_mutex);
  EndBarLineLocked();
}

void TerminalView::SetImageBytes(int64_t bytes, int32_t passes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_imageBytes = bytes;
  m_passes = passes;
}

void TerminalView::Tick(DownloadWait wait) {
  if (m_setup.progress == ProgressStyle::kNone) return;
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
  if (m_setup.progress == ProgressStyle::kBar && wait == DownloadWait::kErase && m_erasePos >= 0) {
    DrawLineLocked(EraseLineLocked(seconds));
  } else if (m_setup.progress == ProgressStyle::kBar) {
    DrawLineLocked(CutToColumns(WaitText(wait, seconds), static_cast<size_t>(ColumnsLocked() - 1)));
  } else if (seconds > 0 && seconds % kPlainEverySeconds == 0) {
    // A quick step says nothing in a log; a slow one every 5 s.
    PlainLineLocked(WaitText(wait, seconds));
  }
}

int TerminalView::ColumnsLocked() const {
  const int columns = m_setup.columns != nullptr ? m_setup.columns(m_err) : 0;
  return columns > 1 ? columns : kAssumedColumns;
}

void TerminalView::PrintStatusLocked(const char* text) {
  EndBarLineLocked();
  std::fprintf(m_out, "%s\n", text);
  std::fflush(m_out);
  if (m_setup.english) {
    if (const StatusMeaning* meaning = MeaningOf(text)) {
      std::fprintf(m_err, "lorvane-iap: %s: %s%s%s\n", text, meaning->meaning, meaning->next[0] != '\0' ? "; " : "",
                   meaning->next);
      std::fflush(m_err);
    }
  }
  m_lastStatus = text;
  // The bar runs twice: the image written, then read back.
  const bool writing = std::strcmp(text, kTextDownloading) == 0;
  if (writing || std::strcmp(text, kTextVerifying) == 0) {
    m_pass = writing ? "writing" : "reading back";
    m_passIndex = writing ? 0 : 1;
    m_anchored = false;
    m_plainTenth = -1;
  }
  // verify, identify and backup only read.
  const bool comparing = std::strcmp(text, kTextComparing) == 0;
  if (comparing || std::strcmp(text, kTextReadingUnit) == 0) {
    m_pass = comparing ? "comparing" : "reading";
    m_passIndex = 0;
    m_anchored = false;
    m_plainTenth = -1;
  }
}

void TerminalView::StepStarted(DownloadStep step) {
  if (step != DownloadStep::kWriting) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (std::strcmp(m_pass, "comparing") != 0) return;
  m_pass = "writing";
  m_passIndex = 0;
  m_anchored = false;
  m_plainTenth = -1;
}

void TerminalView::DrawLineLocked(const std::string& text) {
  if (m_setup.clearToEnd[0] != '\0') {
    std::fprintf(m_err, "\r%s%s", text.c_str(), m_setup.clearToEnd);
  } else {
    // No sequence clears the line: spaces over the rest of it.
    const size_t room = static_cast<size_t>(ColumnsLocked() - 1);
    const size_t used = TextColumns(text);
    std::fprintf(m_err, "\r%s%s", text.c_str(), std::string(used < room ? room - used : 0, ' ').c_str());
  }
  std::fflush(m_err);
  m_barOnLine = true;
}

void TerminalView::PlainLineLocked(const std::string& text) {
  std::fprintf(m_err, "lorvane-iap: %s\n", text.c_str());
  std::fflush(m_err);
  m_plainTime = Clock::now();
}

void TerminalView::EndBarLineLocked() {
  if (!m_barOnLine) return;
  // A wait's live line has said all it had to once the wait is over; the
  // bar stays as the record of the pass.
  if (m_wait != DownloadWait::kNone && m_setup.clearToEnd[0] != '\0') {
    std::fprintf(m_err, "\r%s", m_setup.clearToEnd);
  } else {
    std::fputc('\n', m_err);
  }
  std::fflush(m_err);
  m_barOnLine = false;
  m_waitShown = -1;
  m_wait = DownloadWait::kNone;
}

WaitTicker::WaitTicker(TerminalView* view, DownloadWait wait)
    : m_thread([this, view, wait] {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopped) {
          lock.unlock();
          view->Tick(wait);
          lock.lock();
          m_stop.wait_for(lock, std::chrono::milliseconds(kTickMs), [this] { return m_stopped; });
        }
      }) {}

WaitTicker::~WaitTicker() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopped = true;
  }
  m_stop.notify_one();
  m_thread.join();
  // The live line ends with the step; the next text clears it.
}
