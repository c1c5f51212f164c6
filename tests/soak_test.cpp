// A short fault soak: downloads with the command-line tool into simulated
// units that lose, damage, split, delay and garble frames, drop the link,
// restart and refuse writes, over TCP and a pseudo-terminal. Not one may
// claim success with the wrong flash, hang, or fail with a text that does
// not fit what the unit saw. scripts/soak runs the long version.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <set>
#include <tuple>

#include "bench/exchange.h"
#include "bench/soak_run.h"

namespace {
using measure::Verdict;

// Small enough to stay well under a minute on a loaded machine with the
// sanitizers on: most downloads take well under a second.
constexpr uint32_t kDownloads = 32;
constexpr uint64_t kSeed = 20261215;

TEST(SoakPlan, IsTheSameForTheSameSeedAndNumberAndCoversEveryFaultAndBothLinks) {
  std::map<std::string, int> armed;
  std::set<bool> links;
  std::set<std::tuple<int, int, bool, bool>> combinations;
  for (uint32_t i = 0; i < 200; ++i) {
    const measure::SoakCase c = measure::PlanCase(kSeed, i);
    const measure::Combination& k = c.combination;
    if (k.armed) combinations.insert({static_cast<int>(k.then), static_cast<int>(k.late), k.pastSettle, c.serial});
    EXPECT_EQ(c.Describe(), measure::PlanCase(kSeed, i).Describe());
    EXPECT_GE(c.imageSize, 1u);
    links.insert(c.serial);
    for (sim::Fault f : measure::kSoakFaults) armed[sim::FaultName(f)] += c.unit.faults[f].Armed() ? 1 : 0;
  }
  EXPECT_EQ(links.size(), 2u);
  for (sim::Fault f : measure::kSoakFaults) EXPECT_GE(armed[sim::FaultName(f)], 20) << sim::FaultName(f);
  EXPECT_GE(combinations.size(), 3u * 2 * 2 * 2) << "every follow-up, lateness, delay and link among the worst timelines";
  EXPECT_NE(measure::PlanCase(kSeed, 7).Describe(), measure::PlanCase(kSeed + 1, 7).Describe());
}

TEST(Soak, ShortRunOverBothLinksEndsEveryDownloadRightly) {
  measure::SoakOptions options;
  options.tool = LORVANE_IAP_PROGRAM;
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
TEST(Soak, SeesAFalseSuccessWhenTheUnitStoresAWrongByte) {
  measure::SoakCase c = measure::PlanCase(kSeed, 0);
  ASSERT_FALSE(c.serial);
  c.unit.faults[sim::Fault::kBadStore] = sim::Trigger::Always();
  c.unit.faults.badStoreAddr = measure::kImageStart + 100;
  char dir[] = "/tmp/lorvane-soak-test-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const measure::CaseResult r = measure::RunCase(c, LORVANE_IAP_PROGRAM, dir);
  ::rmdir(dir);
  EXPECT_EQ(r.status, measure::kTextComplete) << r.output;
  EXPECT_EQ(r.verdict, Verdict::kFalseSuccess) << r.why;
}

}  // namespace
