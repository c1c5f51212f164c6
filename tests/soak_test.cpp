// A short fault soak: downloads with the command-line tool into simulated
// units that lose, damage, split, delay and garble frames, drop the link,
// restart and refuse writes, over TCP and a pseudo-terminal. Not one may
// claim success with the wrong flash, hang, or fail with a text that does
// not fit what the unit saw. scripts/soak runs the long version.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <future>
#include <set>
#include <tuple>

#include "bench/exchange.h"
#include "bench/soak_recovery.h"
#include "bench/soak_run.h"

namespace {
using measure::FaultSet;
using measure::Verdict;

// Small enough to stay well under a minute on a loaded machine with the
// sanitizers on: most downloads take well under a second.
constexpr uint32_t kDownloads = 32;
constexpr uint64_t kSeed = 20261215;

TEST(SoakPlan, IsTheSameForTheSameSeedAndNumberAndCoversEveryFaultAndBothLinks) {
  std::map<std::string, int> armed;
  std::set<bool> links;
  std::set<std::tuple<int, int, bool, bool>> combinations;
  std::set<std::pair<measure::Trick, bool>> tricks;
  // Every ninth case is a trick's, each trick on both links in turn.
  const uint32_t cases = 9 * 2 * measure::kTrickCount + 2;
  for (uint32_t i = 0; i < cases; ++i) {
    const measure::SoakCase c = measure::PlanCase(kSeed, i, FaultSet::kHostile);
    const measure::Combination& k = c.combination;
    if (k.armed) combinations.insert({static_cast<int>(k.then), static_cast<int>(k.late), k.pastSettle, c.serial});
    if (c.trick != measure::Trick::kNone) tricks.insert({c.trick, c.serial});
    EXPECT_FALSE(k.armed && c.trick != measure::Trick::kNone) << c.Describe();
    EXPECT_EQ(c.Describe(), measure::PlanCase(kSeed, i, FaultSet::kHostile).Describe());
    EXPECT_GE(c.imageSize, 1u);
    links.insert(c.serial);
    for (sim::Fault f : measure::kSoakFaults) armed[sim::FaultName(f)] += c.unit.faults[f].Armed() ? 1 : 0;
  }
  EXPECT_EQ(links.size(), 2u);
  for (sim::Fault f : measure::kSoakFaults) EXPECT_GE(armed[sim::FaultName(f)], 20) << sim::FaultName(f);
  EXPECT_GE(combinations.size(), 3u * 2 * 2 * 2) << "every follow-up, lateness, delay and link among the worst timelines";
  EXPECT_EQ(tricks.size(), 2u * measure::kTrickCount) << "every trick's worst timeline on both links";
  EXPECT_NE(measure::PlanCase(kSeed, 7, FaultSet::kHostile).Describe(),
            measure::PlanCase(kSeed + 1, 7, FaultSet::kHostile).Describe());
}

// A classic soak is what the soak was before the hostile tricks: none of
// them, and every other download planned as a hostile soak plans it.
TEST(SoakPlan, ClassicPlanHasNoneOfTheHostileTricks) {
  int same = 0;
  for (uint32_t i = 0; i < 200; ++i) {
    const measure::SoakCase classic = measure::PlanCase(kSeed, i, FaultSet::kClassic);
    EXPECT_EQ(classic.trick, measure::Trick::kNone);
    EXPECT_FALSE(classic.equalBytes);
    EXPECT_EQ(classic.unit.timing.writeMs, 0u);
    for (sim::Fault f : measure::kHostileSoakFaults) EXPECT_FALSE(classic.unit.faults[f].Armed()) << i;
    EXPECT_FALSE(classic.unit.faults[sim::Fault::kBadStore].Armed()) << i;
    const measure::SoakCase hostile = measure::PlanCase(kSeed, i, FaultSet::kHostile);
    bool hostileArmed = hostile.trick != measure::Trick::kNone || measure::NeedsHostileUnit(hostile.recovery);
    for (sim::Fault f : measure::kHostileSoakFaults) hostileArmed = hostileArmed || hostile.unit.faults[f].Armed();
    if (!hostileArmed) {
      EXPECT_EQ(hostile.Describe(), classic.Describe());
      ++same;
    }
  }
  EXPECT_GE(same, 20) << "the comparison above ran";
}

// Units that hold the image, part of it or another one, among the drawn
// faults: every kind on both links, in either set.
TEST(SoakPlan, PlansEveryHeldImageOnBothLinks) {
  std::set<std::pair<measure::Held, bool>> planned;
  for (uint32_t i = 0; i < 9 * 2 * measure::kHeldCount + 9; ++i) {
    const measure::SoakCase c = measure::PlanCase(kSeed, i, FaultSet::kHostile);
    EXPECT_EQ(c.held, measure::PlanCase(kSeed, i, FaultSet::kClassic).held) << c.Describe();
    if (c.held == measure::Held::kNothing) continue;
    EXPECT_FALSE(c.combination.armed || c.trick != measure::Trick::kNone || c.recovery != measure::Recovery::kNone ||
                 c.slowErase || c.WrongBaud())
        << c.Describe();
    EXPECT_NE(c.Describe().find(std::string("the unit holds ") + measure::HeldName(c.held)), std::string::npos);
    planned.insert({c.held, c.serial});
  }
  EXPECT_EQ(planned.size(), 2u * measure::kHeldCount);
}

TEST(SoakPlan, PlansEveryRecoverableTimelineOnBothLinks) {
  std::set<std::pair<measure::Recovery, bool>> planned;
  // Every ninth case is recoverable; each kind comes twice in a row, once a link.
  for (uint32_t i = 0; i < 9 * (2 * measure::kRecoveryCount + 1); ++i) {
    const measure::SoakCase c = measure::PlanCase(kSeed, i, FaultSet::kHostile);
    EXPECT_EQ(c.Recoverable(), c.recovery != measure::Recovery::kNone || c.combination.armed || c.slowErase)
        << c.Describe();
    if (c.recovery == measure::Recovery::kNone) continue;
    EXPECT_EQ(c.trick, measure::Trick::kNone) << c.Describe();
    planned.insert({c.recovery, c.serial});
    const measure::SoakCase classic = measure::PlanCase(kSeed, i, FaultSet::kClassic);
    EXPECT_EQ(classic.recovery == c.recovery, !measure::NeedsHostileUnit(c.recovery)) << c.Describe();
  }
  // A dropped connection is TCP's alone, and so is a session freed late.
  EXPECT_EQ(planned.size(), 2u * measure::kRecoveryCount - 2);
  EXPECT_EQ(planned.count({measure::Recovery::kConnectionDropped, true}), 0u);
  EXPECT_EQ(planned.count({measure::Recovery::kLateSession, true}), 0u);
}

// A slow large erase on each link, and a wrong baud rate on the serial
// line, each alone: the one must complete, the other fail before an erase.
TEST(SoakPlan, PlansSlowLargeErasesOnBothLinksAndAWrongBaudRateOnSerial) {
  std::set<bool> slowLinks;
  std::set<uint32_t> msAPage;
  uint32_t wrongBaud = 0;
  for (uint32_t i = 0; i < 200; ++i) {
    const measure::SoakCase c = measure::PlanCase(kSeed, i, FaultSet::kHostile);
    const bool alone = !c.combination.armed && c.trick == measure::Trick::kNone &&
                       c.recovery == measure::Recovery::kNone;
    bool faults = false;
    for (int f = 0; f < sim::kFaultCount; ++f) faults = faults || c.unit.faults.triggers[f].Armed();
    if (c.slowErase) {
      EXPECT_TRUE(alone && !faults && !c.WrongBaud()) << c.Describe();
      EXPECT_TRUE(c.Recoverable()) << c.Describe();
      // More than three erase attempts of 1000 ms for the whole image.
      EXPECT_GT((c.imageSize / 1024 + 1) * c.unit.timing.eraseMsPerPage, 3000u) << c.Describe();
      slowLinks.insert(c.serial);
      msAPage.insert(c.unit.timing.eraseMsPerPage);
    }
    if (c.WrongBaud()) {
      EXPECT_TRUE(alone && !faults && c.serial && !c.Recoverable()) << c.Describe();
      ++wrongBaud;
    }
  }
  EXPECT_EQ(slowLinks.size(), 2u);
  EXPECT_EQ(msAPage, (std::set<uint32_t>{20, 40}));
  EXPECT_GE(wrongBaud, 2u);
}

TEST(Soak, ShortRunOverBothLinksEndsEveryDownloadRightly) {
  measure::SoakOptions options;
  options.tool = LORVANE_IAP_PROGRAM;
  // The hostile unit's tricks too: the read-back must see through them.
  options.faults = FaultSet::kHostile;
  options.seed = kSeed;
  options.count = kDownloads;
  options.jobs = 2;
  const measure::SoakSummary s = measure::RunSoak(options, {});
  const std::string report = measure::FormatSummary(options, s);
  EXPECT_EQ(s.runs, kDownloads) << report;
  EXPECT_EQ(s.Count(Verdict::kFalseSuccess), 0u) << report;
  EXPECT_EQ(s.Count(Verdict::kHang), 0u) << report;
  EXPECT_EQ(s.Count(Verdict::kWrongText), 0u) << report;
  // The fixed first downloads: a clean one on each link, and one on each
  // link whose unit refuses a write every time.
  EXPECT_GE(s.Count(Verdict::kCompleted), 2u) << report;
  EXPECT_GE(s.failureTexts.count(measure::kTextWriteError) ? s.failureTexts.at(measure::kTextWriteError) : 0u, 2u)
      << report;
}

// The soak's zero false successes mean something only if it can see one:
// a unit that acknowledges a write but stores a wrong byte fools any
// download without a read-back.
// A write confirmed but stored wrong: the read-back finds it before the
// record, and the soak takes that for a right failure.
TEST(Soak, AWrongByteStoredEndsInTheReadBacksFailure) {
  measure::SoakCase c = measure::PlanCase(kSeed, 0, FaultSet::kClassic);
  ASSERT_FALSE(c.serial);
  c.unit.faults[sim::Fault::kBadStore] = sim::Trigger::Always();
  c.unit.faults.badStoreAddr = measure::kImageStart + 100;
  char dir[] = "/tmp/lorvane-soak-test-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const measure::CaseResult r = measure::RunCase(c, LORVANE_IAP_PROGRAM, dir);
  ::rmdir(dir);
  EXPECT_EQ(r.status.rfind("Verify Error at 0x", 0), 0u) << r.output;
  EXPECT_EQ(r.verdict, Verdict::kFailedRightly) << r.why;
}

// The recoverable timelines: with the tool's default rounds every one of
// them completes; in a single pass every one fails, and safely.
struct Recovered {
  std::vector<measure::CaseResult> results;
  std::string report;  // one line a download
};

// Every kind once on alternating links (a session freed late on TCP), and
// the first two kinds on the other link.
std::vector<measure::SoakCase> RecoverableCases() {
  std::vector<measure::SoakCase> cases;
  for (uint32_t n : {0u, 3u, 4u, 7u, 8u, 11u, 12u, 15u, 16u, 19u, 20u, 1u, 2u, 22u, 23u, 24u, 25u, 26u, 27u, 28u,
                     29u}) {
    cases.push_back(measure::PlanCase(kSeed, 9 * n + 5, FaultSet::kHostile));
  }
  return cases;
}

Recovered RunRecoverable(int rounds) {
  const std::vector<measure::SoakCase> cases = RecoverableCases();
  char dir[] = "/tmp/lorvane-soak-test-XXXXXX";
  Recovered out;
  if (::mkdtemp(dir) == nullptr) return out;
  // Two at a time: half the cases on another thread.
  auto half = [&](size_t from) {
    std::vector<measure::CaseResult> results;
    for (size_t i = from; i < cases.size(); i += 2) results.push_back(measure::RunCase(cases[i], LORVANE_IAP_PROGRAM, dir, rounds));
    return results;
  };
  std::future<std::vector<measure::CaseResult>> other = std::async(std::launch::async, half, 1);
  out.results = half(0);
  for (measure::CaseResult& r : other.get()) out.results.push_back(std::move(r));
  ::rmdir(dir);
  for (const measure::CaseResult& r : out.results) {
    out.report += r.plan.Describe() + ": \"" + r.status + "\" " + r.why + "\n";
  }
  return out;
}

TEST(Soak, RecoverableTimelinesCompleteWithTheDefaultRounds) {
  const Recovered run = RunRecoverable(0);
  ASSERT_EQ(run.results.size(), RecoverableCases().size()) << run.report;
  std::set<bool> links;
  for (const measure::CaseResult& r : run.results) {
    EXPECT_EQ(r.verdict, Verdict::kCompleted) << r.plan.Describe() << "\n" << r.output;
    EXPECT_TRUE(measure::RecoveryHit(r.plan, r.counters)) << r.plan.Describe();
    const bool twoRounds = r.output.find("lorvane-iap: round 2 of 3") != std::string::npos;
    if (measure::CompletesInOneRound(r.plan.recovery)) {
      EXPECT_FALSE(twoRounds) << r.plan.Describe() << "\n" << r.output;
    } else if (!measure::MayCompleteInOneRound(r.plan.recovery)) {
      EXPECT_TRUE(twoRounds) << r.plan.Describe() << "\n" << r.output;
    }
    links.insert(r.plan.serial);
  }
  EXPECT_EQ(links.size(), 2u) << run.report;
}

TEST(Soak, RecoverableTimelinesFailSafelyInASinglePass) {
  const Recovered run = RunRecoverable(1);
  ASSERT_EQ(run.results.size(), RecoverableCases().size()) << run.report;
  for (const measure::CaseResult& r : run.results) {
    if (measure::CompletesInOneRound(r.plan.recovery)) {
      EXPECT_EQ(r.verdict, Verdict::kCompleted) << r.plan.Describe() << ": " << r.why << "\n" << r.output;
      continue;
    }
    if (measure::MayCompleteInOneRound(r.plan.recovery) && r.verdict == Verdict::kCompleted) continue;
    EXPECT_EQ(r.verdict, Verdict::kFailedRightly) << r.plan.Describe() << ": " << r.why << "\n" << r.output;
    // A refused partial erase belongs to a second round, which never comes.
    const bool secondRoundFault = r.plan.recovery == measure::Recovery::kPartialEraseRefused;
    if (!secondRoundFault) {
      EXPECT_TRUE(measure::RecoveryHit(r.plan, r.counters)) << r.plan.Describe();
    }
    EXPECT_EQ(r.output.find("lorvane-iap: round 2"), std::string::npos) << r.plan.Describe() << "\n" << r.output;
  }
}

}  // namespace
