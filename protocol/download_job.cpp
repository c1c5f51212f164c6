#include "protocol/download_job.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "link/trace.h"
#include "platform/file_io.h"
#include "protocol/download_round.h"
#include "protocol/download_texts.h"
#include "protocol/flow.h"
#include "protocol/page_book.h"
#include "state/globals.h"
#include "util/pack.h"

static_assert(kMaxImageSize == 261119, "the too-large text names the limit");

namespace {

// The job's trace sink, installed for as long as the job runs.
class ScopedJobTrace {
 public:
  explicit ScopedJobTrace(ITraceSink* sink) : m_installed(sink != nullptr) {
    if (m_installed) m_before = g_pTraceSink.exchange(sink, std::memory_order_acq_rel);
  }
  ~ScopedJobTrace() {
    if (m_installed) g_pTraceSink.store(m_before, std::memory_order_release);
  }
  ScopedJobTrace(const ScopedJobTrace&) = delete;
  ScopedJobTrace& operator=(const ScopedJobTrace&) = delete;

 private:
  bool m_installed;
  ITraceSink* m_before = nullptr;
};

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
// A unit that cannot read, or another unit behind the link's name, is
// refused: no round may erase it.
bool Recoverable(const RoundReport& report) {
  return report.ended != RoundStep::kAborted && report.ended != RoundStep::kProbe &&
         report.ended != RoundStep::kUnit && !(report.round == 1 && report.ended == RoundStep::kHandshake);
}

// The rounds; each returns to here, which checks for an abort in between.
void RunSteps(const DownloadJob& job, DownloadFindings* found) {
  IDownloadView* view = job.view;
  const auto stillRunning = [&job] { return job.running->load() == 1; };
  theFlow.ResetHealth();
  if (!stillRunning()) return;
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
  ILinkReopener* reopener = job.reopener;
  UnitPrint print;
  const std::string linkName = reopener == nullptr ? std::string("the link") : reopener->Name();
  const int32_t rounds = reopener == nullptr ? 1 : std::max(1, std::min(kMostRounds, job.rounds));
  const auto nextRound = [&](const RoundReport& failed, int32_t next, DWORD from) {
    if (job.observer != nullptr) job.observer->NextRound(failed, found->detail, next, from);
  };
  for (int32_t round = 1; round <= rounds && stillRunning(); ++round) {
    RoundPlan plan;
    plan.round = round;
    plan.lastRound = round == rounds;
    plan.image = &image;
    plan.book = &book;
    plan.print = &print;
    plan.linkName = linkName;
    plan.found = found;
    plan.readBackAlways = job.readBackAlways;
    plan.writeOnlyDiffers = job.writeOnlyDiffers;
    plan.running = job.running;
    RoundReport report;
    report.round = round;
    const DWORD began = MonotonicMs();
    found->ClearFailure();
    const bool complete = RunRound(view, plan, &report);
    report.seconds = SecondsSince(began);
    found->rounds.push_back(report);
    if (complete || plan.lastRound || !Recoverable(report) || !stillRunning()) return;
    const DWORD from = book.PageAddress(book.FirstNotGood());
    nextRound(report, round + 1, from);
    TraceNote(("round " + std::to_string(round + 1) + " goes on after: " + StepText(report.ended)).c_str());
    while (!reopener->Reopen()) {
      // The link is the round's first step: a round that cannot open it ends there.
      RoundReport lost;
      lost.round = ++round;
      lost.fromAddress = from;
      const bool running = stillRunning();
      lost.ended = running ? RoundStep::kLink : RoundStep::kAborted;
      if (!running && found->abortedStep == RoundStep::kNone) found->abortedStep = RoundStep::kLink;
      found->Fail(lost.ended, running ? "the link could not be opened again" : "");
      found->rounds.push_back(lost);
      if (round >= rounds || !stillRunning()) return;
      nextRound(lost, round + 1, from);
    }
  }
}

}  // namespace

DownloadJob DefaultDownloadJob(IDownloadView* view) {
  DownloadJob job;
  job.view = view;
  return job;
}

DownloadFindings RunDownload(const DownloadJob& given) {
  DownloadJob job = given;
  if (job.running == nullptr) job.running = &g_bRunning;
  ScopedJobTrace trace(job.trace);
  DownloadFindings found;
  RunSteps(job, &found);
  found.health = theFlow.m_health;
  return found;
}
