// Downloads over links that misbehave in combinations: answers late twice in
// a row (so a piece goes out twice and both copies are answered late), then a
// lost request or a refused write. Whatever the outcome, the unit must never
// be left with a record that points at an image it does not hold, and a
// download that reports success must have put the image and the record there.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "app/download_control.h"
#include "protocol/download_thread.h"
#include "protocol/flow.h"
#include "protocol/verify_image.h"
#include "state/globals.h"
#include "support/download_run.h"
#include "support/process_globals.h"
#include "support/recording_view.h"
#include "support/sim_link.h"
#include "support/temp_image.h"

namespace {

constexpr DWORD kStart = 0x08004000;
constexpr DWORD kInfo = 0x08003000;
constexpr uint32_t kImageBytes = 1024;
constexpr uint32_t kPieces = kImageBytes / 64;
// Frames the unit takes before the first piece: enter, the probe's reads, erase.
constexpr uint32_t kFirstPieceFrame = kFramesBeforePieces + 1;

// One attempt's limit and the settle after a repeated attempt, per link:
// a delay just over the limit, and one over limit + settle.
uint32_t DelayMs(TestLink link, bool beyondSettle) {
  const uint32_t limit = link == TestLink::kTcp ? kWriteTcpLimitMs : kWriteSerialLimitMs;
  return beyondSettle ? 2 * limit + limit / 4 : limit + limit / 4;
}

enum class Second { kLostRequest, kRefusedWrite };

struct SweepCase {
  const char* name;
  uint32_t latePiece;  // 0-based; the piece after it (or the record) meets the second fault
  bool beyondSettle;
  Second second;
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

class UncleanLinkSweep : public ProcessGlobalsTest,
                         public ::testing::WithParamInterface<std::tuple<TestLink, SweepCase>> {};

TEST_P(UncleanLinkSweep, NeverClaimsSuccessWithAWrongFlashOrRecord) {
  const TestLink kind = std::get<0>(GetParam());
  const SweepCase& c = std::get<1>(GetParam());
  TempImage image(kImageBytes);
  sim::UnitConfig config;
  const uint32_t late = kFirstPieceFrame + c.latePiece;
  // The piece's own frame and its repetition are both answered late.
  config.faults[sim::Fault::kLateAnswer] = sim::Trigger::AtFrames({late, late + 1});
  config.faults.lateMs = DelayMs(kind, c.beyondSettle);
  const uint32_t next = late + 2;
  const bool recordNext = c.latePiece + 1 == kPieces;
  if (c.second == Second::kLostRequest) {
    config.faults[sim::Fault::kDropRequest] = sim::Trigger::AtFrames({next});
  } else {
    config.faults[sim::Fault::kFailWrite] = sim::Trigger::AtFrames({next});
    config.faults.failWriteAddr = recordNext ? kInfo : kStart + 64 * (c.latePiece + 1);
  }
  SimLink link(config);
  const std::string status = RunDownload(&link, kind, image);
  ExpectNoFalseSuccess(link.unit(), image, status);
  EXPECT_GE(link.unit().GetCounters().Applied(sim::Fault::kLateAnswer), 1u) << "the late answers happened";
}

const SweepCase kSweep[] = {
    {"FirstPieceLostNext", 0, false, Second::kLostRequest},
    {"FirstPieceLostNextPastSettle", 0, true, Second::kLostRequest},
    {"FirstPieceRefusedNext", 0, false, Second::kRefusedWrite},
    {"FirstPieceRefusedNextPastSettle", 0, true, Second::kRefusedWrite},
    {"MiddlePieceLostNext", kPieces / 2, false, Second::kLostRequest},
    {"MiddlePieceLostNextPastSettle", kPieces / 2, true, Second::kLostRequest},
    {"MiddlePieceRefusedNext", kPieces / 2, false, Second::kRefusedWrite},
    {"MiddlePieceRefusedNextPastSettle", kPieces / 2, true, Second::kRefusedWrite},
    {"LastPieceLostNext", kPieces - 2, false, Second::kLostRequest},
    {"LastPieceLostNextPastSettle", kPieces - 2, true, Second::kLostRequest},
    {"LastPieceRefusedNext", kPieces - 2, false, Second::kRefusedWrite},
    {"LastPieceRefusedNextPastSettle", kPieces - 2, true, Second::kRefusedWrite},
    {"RecordLost", kPieces - 1, false, Second::kLostRequest},
    {"RecordLostPastSettle", kPieces - 1, true, Second::kLostRequest},
    {"RecordRefused", kPieces - 1, false, Second::kRefusedWrite},
    {"RecordRefusedPastSettle", kPieces - 1, true, Second::kRefusedWrite},
};

INSTANTIATE_TEST_SUITE_P(Timelines, UncleanLinkSweep,
                         ::testing::Combine(::testing::Values(TestLink::kTcp, TestLink::kSerial),
                                            ::testing::ValuesIn(kSweep)),
                         LinkAndCaseName<SweepCase>);

struct Timeline {
  const char* name;
  sim::Fault late;              // kLateAnswer (a busy unit) or kLineDelay (a slow line)
  uint32_t lateFrames[2];
  uint32_t tcpDelayMs, serialDelayMs;
  sim::Fault then;              // kDropRequest or kFailWrite
  uint32_t thenFrame;
  uint32_t failAddr;            // for kFailWrite
};

void PrintTo(const Timeline& t, std::ostream* os) { *os << t.name; }

class UncleanLinkTimelines : public ProcessGlobalsTest,
                             public ::testing::WithParamInterface<std::tuple<TestLink, Timeline>> {};

// Timelines seen on both links: a piece sent twice, both copies answered
// late, and the extra answer arriving after the settle, where it met the
// next request (lost, or refused by the unit).
TEST_P(UncleanLinkTimelines, EndInSuccessOnlyWithTheImageAndRecordInFlash) {
  const TestLink kind = std::get<0>(GetParam());
  const Timeline& t = std::get<1>(GetParam());
  TempImage image(kImageBytes);
  sim::UnitConfig config;
  config.faults[t.late] = sim::Trigger::AtFrames({t.lateFrames[0], t.lateFrames[1]});
  const uint32_t delay = kind == TestLink::kTcp ? t.tcpDelayMs : t.serialDelayMs;
  config.faults.lateMs = delay;
  config.faults.lineDelayMs = delay;
  config.faults[t.then] = sim::Trigger::AtFrames({t.thenFrame});
  config.faults.failWriteAddr = t.failAddr;
  SimLink link(config);
  DownloadFindings found;
  const std::string status = RunDownload(&link, kind, image, &found);
  ExpectNoFalseSuccess(link.unit(), image, status);
  EXPECT_EQ(link.unit().GetCounters().Applied(t.late), 2u);
  // A repeated piece is trouble unless every copy's answer came, the later
  // ones as twins of the first.
  EXPECT_TRUE(found.health.Unclean() || found.health.twinAnswers >= 1)
      << "a repeated piece with an answer missing makes the link unclean";
}

const Timeline kTimelines[] = {
    {"BusyUnitThenLostRequest", sim::Fault::kLateAnswer, {5, 6}, 300, 75, sim::Fault::kDropRequest, 7, 0},
    {"BusyUnitThenRefusedWrite", sim::Fault::kLateAnswer, {5, 6}, 300, 75, sim::Fault::kFailWrite, 7, 0x080040C0},
    {"BusyUnitOnLastPiecesThenLostRecord", sim::Fault::kLateAnswer, {17, 18}, 300, 75, sim::Fault::kDropRequest, 19,
     0},
    {"SlowLineThenLostRequest", sim::Fault::kLineDelay, {5, 6}, 300, 75, sim::Fault::kDropRequest, 7, 0},
    {"SlowLineThenRefusedWrite", sim::Fault::kLineDelay, {5, 6}, 450, 120, sim::Fault::kFailWrite, 7, 0x080040C0},
    {"SlowLineOnLastPiecesThenLostRecord", sim::Fault::kLineDelay, {17, 18}, 450, 120, sim::Fault::kDropRequest, 19,
     0},
};

INSTANTIATE_TEST_SUITE_P(Seen, UncleanLinkTimelines,
                         ::testing::Combine(::testing::Values(TestLink::kTcp, TestLink::kSerial),
                                            ::testing::ValuesIn(kTimelines)),
                         LinkAndCaseName<Timeline>);

class CleanLink : public ProcessGlobalsTest, public ::testing::WithParamInterface<TestLink> {};

// A clean download sends the same writes as ever, then reads the whole
// image back, writes the record, reads it back and leaves.
TEST_P(CleanLink, DownloadReadsTheImageAndTheRecordBack) {
  TempImage image(kImageBytes + 36);
  std::string order;  // one letter a frame the unit took, by request code
  SimLink link;
  link.unit().SetTrace([&order](const std::string& line) {
    if (line.rfind("frame ", 0) != 0) return;
    const int code = std::stoi(line.substr(line.find(": ") + 2, 2), nullptr, 16) & 0x3F;
    order += static_cast<char>('0' + (code - 0x30));
  });
  DownloadFindings found;
  EXPECT_EQ(RunDownload(&link, GetParam(), image, &found), kTextDownloadComplete);
  link.unit().SetTrace(nullptr);
  const size_t pieces = (kImageBytes + 36 + 63) / 64;
  const std::string writes = "0" + std::string(kProbeReads, '6') + "1" + std::string(pieces, '2');
  ASSERT_GE(order.size(), writes.size()) << order;
  EXPECT_EQ(order.substr(0, writes.size()), writes) << "enter, the probe, erase, then every piece once";
  // Then the image's reads (1060 bytes take at least 9), the record, its read, the exit.
  const std::string tail = order.substr(writes.size());
  ASSERT_GE(tail.size(), 9u + 3u) << order;
  EXPECT_EQ(tail.find_first_not_of('6'), tail.size() - 3) << order;
  EXPECT_EQ(tail.substr(tail.size() - 3), "265") << order;
  EXPECT_FALSE(found.health.Unclean());
  EXPECT_TRUE(found.imageReadBack);
  EXPECT_TRUE(found.recordReadBack);
  ExpectNoFalseSuccess(link.unit(), image, kTextDownloadComplete);
}

// Skipping the read-back on a clean link leaves only the record's read
// (after the probe's).
TEST_P(CleanLink, WithoutVerifyOnlyTheRecordIsReadBack) {
  TempImage image(kImageBytes);
  SimLink link;
  DownloadFindings found;
  EXPECT_EQ(RunDownload(&link, GetParam(), image, &found, false), kTextDownloadComplete);
  EXPECT_EQ(link.unit().GetCounters().framesByCode[kCmdReadFlash], 1u + kProbeReads);
  EXPECT_TRUE(found.readBackWhy.empty());
  EXPECT_TRUE(found.recordReadBack);
}

// Without the default read-back, a link that needed a second attempt once
// still reads the image back, and only then writes the record.
TEST_P(CleanLink, OneRepeatedPieceMakesTheDownloadReadBack) {
  TempImage image(kImageBytes);
  sim::UnitConfig config;
  config.faults[sim::Fault::kDropAnswer] = sim::Trigger::AtFrames({kFirstPieceFrame + 3});
  SimLink link(config);
  DownloadFindings found;
  EXPECT_EQ(RunDownload(&link, GetParam(), image, &found, false), kTextDownloadComplete);
  EXPECT_GT(link.unit().GetCounters().framesByCode[kCmdReadFlash], 1u + kProbeReads);
  EXPECT_EQ(found.health.repeatedCommands, 1u);
  EXPECT_EQ(found.health.repeats[0].address, kStart + 3 * 64);
  EXPECT_NE(found.readBackWhy.find("unclean"), std::string::npos) << found.readBackWhy;
  ExpectNoFalseSuccess(link.unit(), image, kTextDownloadComplete);
}

INSTANTIATE_TEST_SUITE_P(Links, CleanLink, ::testing::Values(TestLink::kTcp, TestLink::kSerial),
                         [](const auto& info) { return TestLinkName(info.param); });

}  // namespace
