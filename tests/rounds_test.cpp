// Recovery rounds of lorvane-iap download: a round that fails after the
// unit answered is followed by another that opens the link again, wakes
// the bootloader and goes on from the first page not known good. Each path
// on both links: the flash and record at the end, the rounds the JSON
// summary tells, and a single round (--rounds 1) ending as it always did.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "cli/json.h"
#include "protocol/download_thread.h"
#include "support/cli_run.h"
#include "support/download_run.h"
#include "support/temp_image.h"

namespace {

constexpr uint32_t kStart = 0x08004000;
constexpr uint32_t kInfo = 0x08003000;
// 47 pieces over three pages: frames 1 enter, the probe's reads, the erase,
// then the pieces.
constexpr uint32_t kImageBytes = 3000;
constexpr uint32_t kFirstPieceFrame = kFramesBeforePieces + 1;
constexpr uint32_t kPieces = (kImageBytes + 63) / 64;
// Reads of 126, 125, ... bytes: 3000 bytes take 26.
constexpr uint32_t kImageReads = 26;
constexpr uint32_t kRecordFrame = kFirstPieceFrame + kPieces + kImageReads;
constexpr uint32_t kExitFrame = kRecordFrame + 2;  // after the record's read

struct ExpectedRound {
  uint32_t from;
  const char* ended;
  uint32_t pagesErased;
};

struct RecoveryCase {
  const char* name;
  std::function<void(sim::UnitConfig*)> arm;
  std::vector<ExpectedRound> rounds;
  const char* singleStatus;  // the last status text of --rounds 1 (its start, for a read-back's)
  const char* singleHolds;   // the start of what --rounds 1 says the unit holds
};

void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

constexpr uint32_t kPastImage = kStart + 3 * 1024;  // nothing left to erase or write
constexpr const char* kReadsWrong = "the unit holds the new image, which reads back wrong, and no record";
constexpr const char* kRecordUnread = "the unit holds the new image, read back right, and a record that was not read back";
constexpr const char* kExitUnconfirmed =
    "the unit holds the new image and its record, both read back right, but did not confirm leaving";
constexpr const char* kPartOfIt = "the unit holds part of the new image, not read back, up to 0x";

const RecoveryCase kCases[] = {
    {"EveryAttemptOfAPieceLost",
     [](sim::UnitConfig* c) {
       const uint32_t f = kFirstPieceFrame + 17;  // the piece at +0x440, on the second page
       c->faults[sim::Fault::kDropRequest] = sim::Trigger::AtFrames({f, f + 1, f + 2});
     },
     {{kStart, "piece", 3}, {kStart + 0x400, "complete", 2}}, kTextWriteError, kPartOfIt},
    {"ARefusedPiece",
     [](sim::UnitConfig* c) {
       c->faults[sim::Fault::kFailWrite] = sim::Trigger::AtFrames({kFirstPieceFrame + 40});
       c->faults.failWriteAddr = kStart + 40 * 64;
     },
     {{kStart, "piece", 3}, {kStart + 0x800, "complete", 1}}, kTextWriteError, kPartOfIt},
    {"TheUnitRestartsMidImage",
     [](sim::UnitConfig* c) { c->faults[sim::Fault::kResetToApp] = sim::Trigger::AtFrames({kFirstPieceFrame + 20}); },
     {{kStart, "piece", 3}, {kStart + 0x400, "complete", 2}}, kTextWriteError, kPartOfIt},
    {"AReadBackDifference",
     [](sim::UnitConfig* c) {
       c->faults[sim::Fault::kBadStore] = sim::Trigger::AtFrames({kFirstPieceFrame + 33});
       c->faults.badStoreAddr = kStart + 33 * 64 + 5;
     },
     {{kStart, "piece", 3}, {kStart + 0x800, "complete", 1}}, "Verify Error at 0x08004845", kReadsWrong},
    {"TheRecordRefusedOnce",
     [](sim::UnitConfig* c) {
       c->faults[sim::Fault::kFailWrite] = sim::Trigger::AtFrames({kRecordFrame});
       c->faults.failWriteAddr = kInfo;
     },
     {{kStart, "record", 3}, {kPastImage, "complete", 0}}, kTextRecordError, kRecordUnread},
    {"TheExitAnswerLost",
     [](sim::UnitConfig* c) { c->faults[sim::Fault::kDropAnswer] = sim::Trigger::AtFrames({kExitFrame}); },
     {{kStart, "exit", 3}, {kPastImage, "complete", 0}}, kTextExitError, kExitUnconfirmed},
    {"APartialEraseRefused",
     [](sim::UnitConfig* c) {
       const uint32_t f = kFirstPieceFrame + 20;
       c->faults[sim::Fault::kDropRequest] = sim::Trigger::AtFrames({f, f + 1, f + 2});
       // Round 2: its enter, the check of the unit, then its erase from the second page.
       c->faults[sim::Fault::kFailErase] = sim::Trigger::AtFrames({f + 4 + kProbeReads});
     },
     // The refused erase counts its pages: once sent, they may be gone.
     {{kStart, "piece", 3}, {kStart + 0x400, "erase", 2}, {kStart, "complete", 3}}, kTextWriteError, kPartOfIt},
};

// A connection the unit closes exists on TCP only.
const RecoveryCase kTcpCases[] = {
    {"TheConnectionDropsMidImage",
     [](sim::UnitConfig* c) { c->faults[sim::Fault::kCloseLink] = sim::Trigger::AtFrames({kFirstPieceFrame + 20}); },
     {{kStart, "piece", 3}, {kStart + 0x400, "complete", 2}}, kTextWriteError, kPartOfIt},
};

class Recovery : public ProcessGlobalsTest,
                 public ::testing::WithParamInterface<std::tuple<TestLink, RecoveryCase>> {
 protected:
  // The case's unit on the link, and a download into it with that many rounds.
  CliResult Download(const char* rounds) {
    sim::UnitConfig config;
    Case().arm(&config);
    m_link = std::make_unique<SimLink>(config);
    EXPECT_TRUE(m_link->Start(std::get<0>(GetParam())).ok);
    m_link->CloseToolLink();
    std::vector<std::string> args = CliLinkArgs(std::get<0>(GetParam()), *m_link);
    args.insert(args.end(), {"--json", "--rounds", rounds, "download", m_image.path()});
    return RunCli(args);
  }
  const RecoveryCase& Case() const { return std::get<1>(GetParam()); }

  TempImage m_image{kImageBytes};
  std::unique_ptr<SimLink> m_link;
};

TEST_P(Recovery, GoesOnFromTheFirstPageNotKnownGood) {
  const RecoveryCase& c = Case();
  const CliResult r = Download("3");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(m_link->unit().ReadFlash(kStart, kImageBytes), m_image.bytes());
  EXPECT_EQ(m_link->unit().ReadFlash(kInfo, 8), RecordFor(kImageBytes));
  const Json v = ParseJsonText(r.out);
  ASSERT_TRUE(v.is_object()) << r.out;
  const Json& rounds = v.at("rounds");
  ASSERT_EQ(rounds.size(), c.rounds.size()) << rounds.dump();
  for (size_t i = 0; i < c.rounds.size(); ++i) {
    SCOPED_TRACE("round " + std::to_string(i + 1));
    char from[16];
    std::snprintf(from, sizeof from, "0x%08X", c.rounds[i].from);
    EXPECT_EQ(rounds[i].at("from_address"), from);
    EXPECT_EQ(rounds[i].at("ended"), c.rounds[i].ended);
    EXPECT_EQ(rounds[i].at("pages_erased"), c.rounds[i].pagesErased);
    EXPECT_EQ(rounds[i].at("why").get<std::string>().empty(), i + 1 == c.rounds.size());
  }
  // The start of each round after the first says why and from where.
  char second[64];
  std::snprintf(second, sizeof second, "; going on from 0x%08X\n", c.rounds[1].from);
  EXPECT_NE(r.err.find("lorvane-iap: round 2 of 3 after "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(second), std::string::npos) << r.err;
}

TEST_P(Recovery, ASingleRoundEndsAtTheFault) {
  const RecoveryCase& c = Case();
  const CliResult r = Download("1");
  // The image and the record read back right with only the exit unconfirmed: 4.
  EXPECT_EQ(r.code, c.rounds[0].ended == "exit" ? 4 : 1) << r.err;
  const Json v = ParseJsonText(r.out);
  ASSERT_TRUE(v.is_object()) << r.out;
  EXPECT_EQ(v.at("outcome").get<std::string>().rfind(c.singleStatus, 0), 0u) << v.at("outcome");
  ASSERT_EQ(v.at("rounds").size(), 1u);
  EXPECT_EQ(v.at("rounds")[0].at("ended"), c.rounds[0].ended);
  EXPECT_EQ(v.at("failed_step"), c.rounds[0].ended);
  EXPECT_FALSE(v.at("detail").get<std::string>().empty());
  EXPECT_EQ(v.at("unit_holds").get<std::string>().rfind(c.singleHolds, 0), 0u) << v.at("unit_holds");
  EXPECT_EQ(r.err.find("round 2"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Paths, Recovery,
                         ::testing::Combine(::testing::Values(TestLink::kTcp, TestLink::kSerial),
                                            ::testing::ValuesIn(kCases)),
                         LinkAndCaseName<RecoveryCase>);
INSTANTIATE_TEST_SUITE_P(TcpPaths, Recovery,
                         ::testing::Combine(::testing::Values(TestLink::kTcp), ::testing::ValuesIn(kTcpCases)),
                         LinkAndCaseName<RecoveryCase>);

}  // namespace
