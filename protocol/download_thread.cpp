#include "protocol/download_thread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "link/trace.h"
#include "platform/file_io.h"
#include "protocol/download_round.h"
#include "protocol/download_rounds.h"
#include "protocol/flow.h"
#include "protocol/page_book.h"
#include "protocol/verify_image.h"
#include "state/globals.h"
#include "util/pack.h"

static_assert(kMaxImageSize == 261119, "the too-large text names the limit");

std::atomic<int32_t> g_nDownloadRounds{1};
IRoundHooks* g_pRoundHooks = nullptr;

namespace {

bool StillRunning() { return g_bRunning.load() == 1; }

// The whole image, read before the link is used: a file that cannot be
// read, or no longer has the size it was chosen with, must fail before
// anything on the unit is erased.
bool ReadImage(IDownloadView* view, std::vector<BYTE>* image) {
  if (g_bFileSelected.load() != 1) return true;
  g_pFile = platform::OpenFileUtf8(g_strFilePath.c_str(), "rb");
  if (g_pFile == nullptr) {
    view->SetStatusText(kTextImageUnreadable);
    return false;
  }
  // One byte more than expected shows a file that grew.
  image->resize(static_cast<size_t>(theFlow.m_nImageSize) + 1);
  const size_t got = std::fread(image->data(), 1, image->size(), g_pFile);
  const bool failed = std::ferror(g_pFile) != 0;
  std::fclose(g_pFile);
  g_pFile = nullptr;
  if (failed) {
    view->SetStatusText(kTextImageUnreadable);
    return false;
  }
  if (got != theFlow.m_nImageSize) {
    // The erase and the record are made for the chosen size.
    view->SetStatusText(kTextImageChanged);
    return false;
  }
  image->resize(got);
  return true;
}

double SecondsSince(DWORD tick) { return (MonotonicMs() - tick) / 1000.0; }

// A failure after the unit first answered leaves it alive: another round
// may go on where this one stopped. Without an answer there is no unit.
bool Recoverable(const RoundReport& report) {
  return report.ended != "aborted" && !(report.round == 1 && report.ended == "handshake");
}

// The rounds; each returns to here, which checks for an abort in between.
void RunSteps(IDownloadView* view) {
  theFlow.ResetHealth();
  g_downloadFindings = DownloadFindings();
  if (!StillRunning()) return;
  if (theFlow.m_nImageSize > kMaxImageSize) {
    view->SetStatusText(kTextImageTooLarge);
    return;
  }
  std::vector<BYTE> image;
  if (!ReadImage(view, &image)) return;
  if (image.empty()) {
    view->SetStatusText(kTextImageEmpty);
    return;
  }
  CPageBook book(theFlow.m_nStartAddr, static_cast<uint32_t>(image.size()), theFlow.m_nPageSize);
  IRoundHooks* hooks = g_pRoundHooks;
  const int32_t rounds = hooks == nullptr ? 1 : std::max(1, std::min(kMostRounds, g_nDownloadRounds.load()));
  for (int32_t round = 1; round <= rounds && StillRunning(); ++round) {
    RoundPlan plan;
    plan.round = round;
    plan.lastRound = round == rounds;
    plan.image = &image;
    plan.book = &book;
    RoundReport report;
    report.round = round;
    const DWORD began = MonotonicMs();
    g_downloadFindings.Fail("", "");
    const bool complete = RunRound(view, plan, &report);
    report.seconds = SecondsSince(began);
    g_downloadFindings.rounds.push_back(report);
    if (complete || plan.lastRound || !Recoverable(report) || !StillRunning()) return;
    const DWORD from = book.PageAddress(book.FirstNotGood());
    hooks->NextRound(report, round + 1, from);
    TraceNote(("round " + std::to_string(round + 1) + " goes on after: " + report.ended).c_str());
    while (!hooks->ReopenLink()) {
      // The link is the round's first step: a round that cannot open it ends there.
      RoundReport lost;
      lost.round = ++round;
      lost.fromAddress = from;
      lost.ended = StillRunning() ? "link" : "aborted";
      g_downloadFindings.Fail(lost.ended.c_str(), StillRunning() ? "the link could not be opened again" : "");
      g_downloadFindings.rounds.push_back(lost);
      if (round >= rounds || !StillRunning()) return;
      hooks->NextRound(lost, round + 1, from);
    }
  }
}

}  // namespace

void ShowProgress(IDownloadView* view, int32_t done, int32_t total) {
  const int32_t percent = DownloadPercent(done, total);
  char text[16];
  std::snprintf(text, sizeof text, " %d", percent);
  view->SetProgressPos(percent);
  view->SetDlgItemText(kIdcPercent, text);
}

std::string HealthSummary(const LinkHealth& health) {
  char text[160];
  std::snprintf(text, sizeof text,
                "%u commands repeated, %u failed, %u damaged answers, %u stale answers skipped, %u bytes dropped",
                health.repeatedCommands, health.failedCommands, health.damagedAnswers, health.staleAnswers,
                health.droppedBytes);
  return text;
}

std::string ReadBackReason(const LinkHealth& health, bool always) {
  if (always) return "every download is read back";
  if (!health.Unclean()) return "";
  return "the link was unclean (" + HealthSummary(health) + ")";
}

int32_t DownloadPercent(int32_t sent, int32_t total) {
  if (total <= 0) return 100;
  const int64_t percent = static_cast<int64_t>(sent) * 100 / total;
  if (percent < 0) return 0;
  return percent > 100 ? 100 : static_cast<int32_t>(percent);
}

DWORD DownloadThread(LPVOID param) {
  auto* view = static_cast<IDownloadView*>(param);
  if (view == nullptr) return static_cast<DWORD>(-1);
  RunSteps(view);
  g_bRunning.store(0);
  return 0;
}
