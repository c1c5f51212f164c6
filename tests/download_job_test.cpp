// A download as a job: what it is given (rounds, reopener, observer, abort
// flag, trace sink) is all it uses, and what it found comes back in its
// findings, on both links.
#include "protocol/download_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "protocol/download_texts.h"
#include "protocol/flow.h"
#include "state/globals.h"
#include "support/download_run.h"
#include "support/process_globals.h"
#include "support/recording_view.h"
#include "support/sim_link.h"
#include "support/temp_image.h"

namespace {

constexpr DWORD kStart = 0x08004000;
constexpr uint32_t kImageBytes = 2000;

// Stands for the front end's reopener: the link stays open, so each reopen
// only counts.
class CountingReopener : public ILinkReopener {
 public:
  bool Reopen() override {
    ++reopens;
    if (during) during();
    return opens;
  }
  std::string Name() const override { return "the test's link"; }

  int reopens = 0;
  bool opens = true;
  std::function<void()> during;  // what happens while the link is awaited
};

class RecordingObserver : public IRoundObserver {
 public:
  void NextRound(const RoundReport& failed, const std::string& /*detail*/, int32_t next, DWORD from) override {
    calls.push_back({failed.round, failed.ended, next, from});
  }
  struct Call {
    int32_t failedRound;
    RoundStep ended;
    int32_t next;
    DWORD from;
  };
  std::vector<Call> calls;
};

class CountingSink : public ITraceSink {
 public:
  void Bytes(TraceLink, TraceDirection, const BYTE*, int32_t) override {}
  void Attempt(BYTE, int32_t, TraceOutcome) override { attempts.fetch_add(1); }
  std::atomic<int> attempts{0};
};

// The third piece's write is refused once: the first round ends at it.
sim::UnitConfig ThirdPieceRefusedOnce() {
  sim::UnitConfig config;
  config.faults[sim::Fault::kFailWrite] = sim::Trigger::AtFrames({kFramesBeforePieces + 3});  // frames count from 1
  config.faults.failWriteAddr = kStart + 2 * 64;
  return config;
}

class DownloadJobTest : public ProcessGlobalsTest, public ::testing::WithParamInterface<TestLink> {
 protected:
  void Open(SimLink* link, const TempImage& image) {
    ASSERT_TRUE(link->Start(GetParam()).ok);
    ChooseImage(image);
    g_bRunning.store(1);
  }
};

// Rounds mend a failure only with a reopener; without one (the window's
// job) the first failure ends the download, whatever the rounds say.
TEST_P(DownloadJobTest, RoundsNeedAReopenerAndTellTheObserver) {
  struct Case {
    const char* name;
    bool reopener;
    size_t rounds;      // made
    const char* last;   // the status
  };
  const Case cases[] = {
      {"no reopener", false, 1, kTextWriteError},
      {"a reopener", true, 2, kTextDownloadComplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempImage image(kImageBytes);
    SimLink link(ThirdPieceRefusedOnce());
    Open(&link, image);
    RecordingView view;
    CountingReopener reopener;
    RecordingObserver observer;
    DownloadJob job = DefaultDownloadJob(&view);
    job.rounds = 3;
    job.reopener = c.reopener ? &reopener : nullptr;
    job.observer = &observer;
    const DownloadFindings found = RunDownload(job);
    EXPECT_EQ(view.LastStatus(), c.last);
    ExpectNoFalseSuccess(link.unit(), image, view.LastStatus());
    ASSERT_EQ(found.rounds.size(), c.rounds);
    EXPECT_EQ(found.rounds[0].ended, RoundStep::kPiece);
    EXPECT_EQ(found.rounds[0].failedAddress, kStart + 2 * 64);
    EXPECT_EQ(reopener.reopens, c.reopener ? 1 : 0);
    ASSERT_EQ(observer.calls.size(), c.rounds - 1);
    if (c.reopener) {
      EXPECT_EQ(found.rounds[1].ended, RoundStep::kComplete);
      EXPECT_EQ(found.failedStep, RoundStep::kNone) << "the round that completed has no failure";
      EXPECT_EQ(observer.calls[0].failedRound, 1);
      EXPECT_EQ(observer.calls[0].ended, RoundStep::kPiece);
      EXPECT_EQ(observer.calls[0].next, 2);
      EXPECT_EQ(observer.calls[0].from, kStart) << "the page of the refused piece is written again";
      EXPECT_TRUE(found.imageReadBack);
      EXPECT_TRUE(found.recordReadBack);
    } else {
      EXPECT_EQ(found.failedStep, RoundStep::kPiece);
    }
    link.CloseToolLink();
  }
}

// writeOnlyDiffers is the job's: the window's job erases and writes a unit
// that holds the image already, one that asks for it compares first and
// leaves it alone.
TEST_P(DownloadJobTest, WritingOnlyWhatDiffersIsTheJobsChoice) {
  struct Case {
    const char* name;
    bool writeOnlyDiffers;
    uint32_t erases;
    bool alreadyCurrent;
    uint32_t pagesSkipped;
  };
  const Case cases[] = {
      {"the window's job", false, 1, false, 0},
      {"a job that compares first", true, 0, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempImage image(kImageBytes);
    SimLink link;
    ASSERT_TRUE(link.unit().PokeFlash(kStart, image.bytes()));
    ASSERT_TRUE(link.unit().PokeFlash(kInfoRecordAddr, RecordFor(kImageBytes)));
    Open(&link, image);
    RecordingView view;
    DownloadJob job = DefaultDownloadJob(&view);
    EXPECT_FALSE(job.writeOnlyDiffers) << "the window keeps the whole download";
    job.writeOnlyDiffers = c.writeOnlyDiffers;
    const DownloadFindings found = RunDownload(job);
    EXPECT_EQ(view.LastStatus(), kTextDownloadComplete);
    EXPECT_EQ(link.unit().GetCounters().framesByCode[kCmdErase], c.erases);
    EXPECT_EQ(found.alreadyCurrent, c.alreadyCurrent);
    EXPECT_EQ(found.pagesSkipped, c.pagesSkipped);
    EXPECT_TRUE(found.imageReadBack && found.recordReadBack);
    EXPECT_EQ(link.unit().ReadFlash(kStart, kImageBytes), image.bytes());
    link.CloseToolLink();
  }
}

// A reopen that fails ends its round at the link, and the rounds left go
// on trying until none is left; one that the operator stops (Ctrl-C while
// the link is awaited) ends the job there as an abort at the link.
TEST_P(DownloadJobTest, AReopenThatFailsOrIsStoppedEndsItsRoundAtTheLink) {
  struct Case {
    const char* name;
    bool stopped;  // the abort flag is cleared during the reopen
    std::vector<RoundStep> ended;
    int reopens;
    RoundStep failedStep;
    RoundStep abortedStep;
    const char* detail;
  };
  const Case cases[] = {
      {"never back", false, {RoundStep::kPiece, RoundStep::kLink, RoundStep::kLink}, 2, RoundStep::kLink,
       RoundStep::kNone, "the link could not be opened again"},
      {"stopped meanwhile", true, {RoundStep::kPiece, RoundStep::kAborted}, 1, RoundStep::kAborted, RoundStep::kLink,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempImage image(kImageBytes);
    SimLink link(ThirdPieceRefusedOnce());
    Open(&link, image);
    std::atomic<BYTE> running{1};
    RecordingView view;
    CountingReopener reopener;
    reopener.opens = false;
    if (c.stopped) reopener.during = [&running] { running.store(0); };
    DownloadJob job = DefaultDownloadJob(&view);
    job.rounds = 3;
    job.reopener = &reopener;
    job.running = &running;
    const DownloadFindings found = RunDownload(job);
    std::vector<RoundStep> ended;
    for (const RoundReport& r : found.rounds) ended.push_back(r.ended);
    EXPECT_EQ(ended, c.ended);
    EXPECT_EQ(reopener.reopens, c.reopens);
    EXPECT_EQ(found.failedStep, c.failedStep);
    EXPECT_EQ(found.abortedStep, c.abortedStep);
    EXPECT_EQ(found.detail, c.detail);
    EXPECT_FALSE(found.holds.recordSent);
    ExpectNoFalseSuccess(link.unit(), image, view.LastStatus());
    link.CloseToolLink();
  }
}

// The job stops by the flag it is given, not by the window's g_bRunning,
// and leaves both as they were; the findings name the step it stopped.
TEST_P(DownloadJobTest, StopsByItsOwnAbortFlag) {
  TempImage image(kImageBytes);
  SimLink link;
  Open(&link, image);
  std::atomic<BYTE> running{1};
  RecordingView view;
  view.OnProgress([&running](int32_t percent) {
    if (percent > 0) running.store(0);
  });
  DownloadJob job = DefaultDownloadJob(&view);
  job.running = &running;
  const DownloadFindings found = RunDownload(job);
  EXPECT_NE(view.LastStatus(), kTextDownloadComplete);
  ASSERT_EQ(found.rounds.size(), 1u);
  EXPECT_EQ(found.rounds[0].ended, RoundStep::kAborted);
  EXPECT_EQ(found.abortedStep, RoundStep::kPiece);
  EXPECT_EQ(g_bRunning.load(), 1) << "the window's flag is not the job's";
  EXPECT_FALSE(found.holds.recordSent) << "nothing more goes out after the stop";
  ExpectNoFalseSuccess(link.unit(), image, view.LastStatus());
}

// The trace sink a job is given sees its traffic, and the one installed
// before is back once the job has ended.
TEST_P(DownloadJobTest, ItsTraceSinkStandsInForTheInstalledOne) {
  TempImage image(kImageBytes);
  SimLink link;
  Open(&link, image);
  CountingSink before;
  CountingSink own;
  g_pTraceSink.store(&before);
  RecordingView view;
  DownloadJob job = DefaultDownloadJob(&view);
  job.trace = &own;
  const DownloadFindings found = RunDownload(job);
  EXPECT_EQ(view.LastStatus(), kTextDownloadComplete);
  EXPECT_GT(own.attempts.load(), 0);
  EXPECT_EQ(before.attempts.load(), 0);
  EXPECT_EQ(g_pTraceSink.load(), &before);
  g_pTraceSink.store(nullptr);
  EXPECT_FALSE(found.health.Unclean()) << HealthSummary(found.health);
}

INSTANTIATE_TEST_SUITE_P(Links, DownloadJobTest, ::testing::Values(TestLink::kTcp, TestLink::kSerial),
                         [](const auto& info) { return TestLinkName(info.param); });

// The texts of the steps are what reports, JSON and CSV print.
TEST(RoundStepTest, EachStepHasItsText) {
  const std::pair<RoundStep, const char*> steps[] = {
      {RoundStep::kNone, ""},          {RoundStep::kHandshake, "handshake"}, {RoundStep::kProbe, "probe"},
      {RoundStep::kUnit, "unit"},      {RoundStep::kErase, "erase"},         {RoundStep::kPiece, "piece"},
      {RoundStep::kLink, "link"},      {RoundStep::kReadBack, "read-back"},  {RoundStep::kRecord, "record"},
      {RoundStep::kExit, "exit"},      {RoundStep::kComplete, "complete"},   {RoundStep::kAborted, "aborted"},
  };
  for (const auto& [step, text] : steps) EXPECT_STREQ(StepText(step), text);
}

}  // namespace
