// Large images on a unit that erases slowly: the erase goes out in ranges
// that each fit one attempt's limit, on both links, and a range that goes
// wrong is recovered as any erase is.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/download_control.h"
#include "cli/json.h"
#include "protocol/download_thread.h"
#include "protocol/erase_plan.h"
#include "support/cli_run.h"
#include "support/download_run.h"
#include "support/recording_view.h"
#include "support/temp_image.h"

namespace {

TEST(PlanErase, SplitsIntoWholeRangesAndARest) {
  struct Case {
    const char* name;
    DWORD address;
    uint32_t count;
    uint32_t perRequest;
    std::vector<EraseRange> ranges;
  };
  const Case cases[] = {
      {"nothing to erase", 0x08004000, 0, 16, {}},
      {"one page", 0x08004000, 1, 16, {{0x08004000, 1}}},
      {"exactly one range", 0x08004000, 16, 16, {{0x08004000, 16}}},
      {"one page over", 0x08004000, 17, 16, {{0x08004000, 16}, {0x08008000, 1}}},
      {"from a later page", 0x08004400, 33, 16, {{0x08004400, 16}, {0x08008400, 16}, {0x0800C400, 1}}},
      {"no ranges of zero pages", 0x08004000, 5, 0, {}},
      // The count travels in one byte: larger ranges are cut to 255 pages.
      {"a range larger than a byte", 0x08004000, 300, 1000, {{0x08004000, 255}, {0x08043C00, 45}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<EraseRange> got = PlanErase(c.address, c.count, 1024, c.perRequest);
    ASSERT_EQ(got.size(), c.ranges.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].address, c.ranges[i].address) << i;
      EXPECT_EQ(got[i].count, c.ranges[i].count) << i;
    }
  }
}

TEST(PlanErase, TheLargestImageCoversEveryPageOnceInOrder) {
  const std::vector<EraseRange> ranges = PlanErase(0x08004000, 255, 1024);
  DWORD next = 0x08004000;
  uint32_t pages = 0;
  for (const EraseRange& r : ranges) {
    EXPECT_EQ(r.address, next);
    EXPECT_GE(r.count, 1);
    EXPECT_LE(r.count, kErasePagesPerRequest);
    next += r.count * 1024u;
    pages += r.count;
  }
  EXPECT_EQ(pages, 255u);
}

constexpr uint32_t kStart = 0x08004000;
constexpr uint32_t kInfo = 0x08003000;
// 131 pages at 40 ms: 5.2 s of erasing, more than three attempts of 1000 ms.
constexpr uint32_t kImageBytes = 130 * 1024;
constexpr uint32_t kPages = kImageBytes / 1024 + 1;
constexpr uint32_t kEraseMsPerPage = 40;
// Frame 1 is the enter; the ranges of round 1 follow it.
constexpr uint32_t kSecondRangeFrame = 3;

struct SlowEraseCase {
  const char* name;
  std::function<void(sim::UnitConfig*)> arm;
  std::vector<const char*> rounds;  // how each ended
};
void PrintTo(const SlowEraseCase& c, std::ostream* os) { *os << c.name; }

const SlowEraseCase kCases[] = {
    {"SlowPages", [](sim::UnitConfig*) {}, {"complete"}},
    // The repeat of a range is answered again, not erased again.
    {"ARangeAnswerLost",
     [](sim::UnitConfig* c) { c->faults[sim::Fault::kDropAnswer] = sim::Trigger::AtFrames({kSecondRangeFrame}); },
     {"complete"}},
    // Between two ranges: the rest is not erased, and the next round erases
    // everything again.
    {"TheUnitRestartsBetweenRanges",
     [](sim::UnitConfig* c) { c->faults[sim::Fault::kResetToApp] = sim::Trigger::AtFrames({kSecondRangeFrame}); },
     {"erase", "complete"}},
};

class SlowErase : public ProcessGlobalsTest,
                  public ::testing::WithParamInterface<std::tuple<TestLink, SlowEraseCase>> {};

TEST_P(SlowErase, CompletesAndErasesEveryPageInRanges) {
  const TestLink kind = std::get<0>(GetParam());
  const SlowEraseCase& c = std::get<1>(GetParam());
  sim::UnitConfig config;
  config.timing.eraseMsPerPage = kEraseMsPerPage;
  c.arm(&config);
  SimLink link(config);
  std::mutex mutex;
  std::vector<unsigned> erased;  // the page count of every erase the unit did
  link.unit().SetTrace([&](const std::string& line) {
    unsigned address = 0;
    unsigned pages = 0;
    if (std::sscanf(line.c_str(), "erase 0x%x, %u pages", &address, &pages) != 2) return;
    std::lock_guard<std::mutex> lock(mutex);
    erased.push_back(pages);
  });
  ASSERT_TRUE(link.Start(kind).ok);
  link.CloseToolLink();
  TempImage image(kImageBytes);
  std::vector<std::string> args = CliLinkArgs(kind, link);
  args.insert(args.end(), {"--json", "--rounds", "3", "download", image.path()});
  const CliResult r = RunCli(args);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(link.unit().ReadFlash(kStart, kImageBytes), image.bytes());
  EXPECT_EQ(link.unit().ReadFlash(kInfo, 8), RecordFor(kImageBytes));
  const Json v = ParseJsonText(r.out);
  ASSERT_TRUE(v.is_object()) << r.out;
  const Json& rounds = v.at("rounds");
  ASSERT_EQ(rounds.size(), c.rounds.size()) << rounds.dump();
  for (size_t i = 0; i < c.rounds.size(); ++i) EXPECT_EQ(rounds[i].at("ended"), c.rounds[i]) << i;
  EXPECT_EQ(rounds.back().at("pages_erased"), kPages);
  link.unit().SetTrace({});
  // Every erase the unit did was a range that fits one attempt.
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_GE(erased.size(), (kPages + kErasePagesPerRequest - 1) / kErasePagesPerRequest);
  for (unsigned pages : erased) EXPECT_LE(pages, kErasePagesPerRequest);
}

INSTANTIATE_TEST_SUITE_P(Paths, SlowErase,
                         ::testing::Combine(::testing::Values(TestLink::kTcp, TestLink::kSerial),
                                            ::testing::ValuesIn(kCases)),
                         LinkAndCaseName<SlowEraseCase>);

// The window's single round over the same kind of unit: it completes, and
// the progress bar shows the erase range by range before the first piece.
class SlowEraseInTheWindow : public ProcessGlobalsTest, public ::testing::WithParamInterface<TestLink> {};

TEST_P(SlowEraseInTheWindow, CompletesInOneRoundShowingTheEraseProgress) {
  constexpr uint32_t kBytes = 40 * 1024;  // 41 pages: ranges of 16, 16 and 9
  sim::UnitConfig config;
  config.timing.eraseMsPerPage = kEraseMsPerPage;
  SimLink link(config);
  ASSERT_TRUE(link.Start(GetParam()).ok);
  TempImage image(kBytes);
  ChooseImage(image);
  RecordingView view;
  std::mutex mutex;
  std::vector<int32_t> beforeFirstPiece;
  view.OnProgress([&](int32_t percent) {
    if (link.unit().GetCounters().framesByCode[0x32] > 0) return;
    std::lock_guard<std::mutex> lock(mutex);
    beforeFirstPiece.push_back(percent);
  });
  ASSERT_EQ(StartDownloadWorker(&view), WorkerStart::kStarted);
  ASSERT_TRUE(WaitForWorker(120000));
  EXPECT_EQ(view.LastStatus(), kTextDownloadComplete);
  EXPECT_EQ(link.unit().ReadFlash(kStart, kBytes), image.bytes());
  EXPECT_EQ(link.unit().ReadFlash(kInfo, 8), RecordFor(kBytes));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(beforeFirstPiece, (std::vector<int32_t>{0, 16 * 100 / 41, 32 * 100 / 41, 100}));
}

INSTANTIATE_TEST_SUITE_P(Links, SlowEraseInTheWindow, ::testing::Values(TestLink::kTcp, TestLink::kSerial),
                         [](const ::testing::TestParamInfo<TestLink>& info) { return TestLinkName(info.param); });

}  // namespace
