// Downloads over links whose answers arrive with company: late twins of an
// answer already taken, stray noise bytes around a right frame, an answer
// to a request the download never sent, an application that speaks as soon
// as it starts. Twins and noise must not fail a download nor make it read
// the image back again; an answer to a request never sent must make the
// read-back start over, since it proves a request changed on its way.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "protocol/download_thread.h"
#include "protocol/flow.h"
#include "protocol/verify_image.h"
#include "cli/json.h"
#include "state/globals.h"
#include "support/cli_run.h"
#include "support/download_run.h"
#include "support/process_globals.h"
#include "support/sim_link.h"
#include "support/temp_image.h"
#include "sim/pty_server.h"

namespace {

constexpr DWORD kStart = 0x08004000;
constexpr uint32_t kImageBytes = 1024;

// The reads of one pass over an image at the largest read (126 bytes),
// plus the record's reads and the probe before the first erase: more than
// this is a second read-back.
uint32_t OnePassReads(uint32_t imageBytes) { return (imageBytes + 125) / 126 + 3 + kProbeReads; }

struct SlowLine {
  const char* name;
  uint32_t serialDelayMs;  // every answer this late on the serial line
  uint32_t tcpDelayMs;     // and on TCP: a round trip over the 200 ms limit
};
void PrintTo(const SlowLine& c, std::ostream* os) { *os << c.name; }

class SlowLineTest : public ProcessGlobalsTest, public ::testing::WithParamInterface<std::tuple<TestLink, SlowLine>> {};

// Every answer late beyond the attempt's limit: the first commands go out
// twice and both copies are answered, byte for byte alike. The twin is no
// trouble, and the waits learn the latency, so that the rest goes out once.
TEST_P(SlowLineTest, CompletesWithOneReadBackAndFewRepeats) {
  const TestLink kind = std::get<0>(GetParam());
  const SlowLine& c = std::get<1>(GetParam());
  TempImage image(kImageBytes);
  sim::UnitConfig config;
  config.faults[sim::Fault::kLineDelay] = sim::Trigger::Always();
  config.faults.lineDelayMs = kind == TestLink::kTcp ? c.tcpDelayMs : c.serialDelayMs;
  SimLink link(config);
  DownloadFindings found;
  EXPECT_EQ(RunDownload(&link, kind, image, &found), kTextDownloadComplete);
  ExpectNoFalseSuccess(link.unit(), image, kTextDownloadComplete);
  const sim::Counters counters = link.unit().GetCounters();
  EXPECT_LE(counters.framesByCode[kCmdReadFlash], OnePassReads(kImageBytes)) << "the image was read back once";
  // Learning takes a command or two; a repeat for every frame means the waits never grew.
  EXPECT_LE(counters.repeats, 4u) << "of " << counters.framesHandled << " frames";
  EXPECT_GE(found.health.twinAnswers, 1u) << "the first late answers came twice";
  // The settle after the first repeat waits an attempt's limit plus the time
  // the answer took: the twin comes about one limit after the answer.
  EXPECT_FALSE(found.health.Unclean()) << HealthSummary(found.health);
  EXPECT_GT(theFlow.AnswerLatencyMs(), 0) << "the latency was learned";
  EXPECT_EQ(found.rounds.size(), 1u) << "one round";
}

const SlowLine kSlowLines[] = {
    {"Answers60msLate", 60, 250},
    {"Answers100msLate", 100, 300},
};

INSTANTIATE_TEST_SUITE_P(Links, SlowLineTest,
                         ::testing::Combine(::testing::Values(TestLink::kTcp, TestLink::kSerial),
                                            ::testing::ValuesIn(kSlowLines)),
                         LinkAndCaseName<SlowLine>);

struct Noise {
  const char* name;
  sim::Trigger when;
  uint8_t value;
  sim::StrayWhere where;
};
void PrintTo(const Noise& c, std::ostream* os) { *os << c.name; }

class StrayByteTest : public ProcessGlobalsTest, public ::testing::WithParamInterface<std::tuple<TestLink, Noise>> {};

// An RS-485 turnaround glitch: a noise byte around a whole, right answer.
// The answer is taken, the reads are trusted, the download completes with
// one read-back, and the noise is counted apart from trouble.
TEST_P(StrayByteTest, NoiseAroundRightFramesIsCountedButNoTrouble) {
  const TestLink kind = std::get<0>(GetParam());
  const Noise& c = std::get<1>(GetParam());
  TempImage image(kImageBytes);
  sim::UnitConfig config;
  config.faults[sim::Fault::kStrayByte] = c.when;
  config.faults.strayValue = c.value;
  config.faults.strayWhere = c.where;
  SimLink link(config);
  DownloadFindings found;
  EXPECT_EQ(RunDownload(&link, kind, image, &found), kTextDownloadComplete);
  ExpectNoFalseSuccess(link.unit(), image, kTextDownloadComplete);
  EXPECT_GE(link.unit().GetCounters().Applied(sim::Fault::kStrayByte), 1u);
  EXPECT_GE(found.health.strayBytes, 1u);
  EXPECT_FALSE(found.health.Unclean()) << HealthSummary(found.health);
  EXPECT_LE(link.unit().GetCounters().framesByCode[kCmdReadFlash], OnePassReads(kImageBytes));
}

const Noise kNoises[] = {
    {"ZeroBeforeEveryAnswer", sim::Trigger::Always(), 0x00, sim::StrayWhere::kBefore},
    {"FFBefore30Percent", sim::Trigger::WithProbability(0.3), 0xFF, sim::StrayWhere::kBefore},
    {"FFAfterEveryAnswer", sim::Trigger::Always(), 0xFF, sim::StrayWhere::kAfter},
    {"55AroundEveryAnswer", sim::Trigger::Always(), 0x55, sim::StrayWhere::kBoth},
};

INSTANTIATE_TEST_SUITE_P(Links, StrayByteTest,
                         ::testing::Combine(::testing::Values(TestLink::kTcp, TestLink::kSerial),
                                            ::testing::ValuesIn(kNoises)),
                         LinkAndCaseName<Noise>);

class LinkCase : public ProcessGlobalsTest, public ::testing::WithParamInterface<TestLink> {};

INSTANTIATE_TEST_SUITE_P(Links, LinkCase, ::testing::Values(TestLink::kTcp, TestLink::kSerial),
                         [](const auto& info) { return TestLinkName(info.param); });

// The application's first bytes right behind the exit answer (on TCP in the
// same segment) are the unit starting, not bytes lost from an answer.
TEST_P(LinkCase, ApplicationBytesBehindTheExitAnswerLeaveTheExitClean) {
  TempImage image(kImageBytes);
  sim::UnitConfig config;
  config.faults[sim::Fault::kAppChatter] = sim::Trigger::Always();
  SimLink link(config);
  DownloadFindings found;
  EXPECT_EQ(RunDownload(&link, GetParam(), image, &found), kTextDownloadComplete);
  ExpectNoFalseSuccess(link.unit(), image, kTextDownloadComplete);
  EXPECT_EQ(link.unit().GetCounters().Applied(sim::Fault::kAppChatter), 1u);
  EXPECT_EQ(link.unit().GetMode(), sim::Mode::kApplication);
  EXPECT_EQ(found.rounds.size(), 1u) << "the unit is not pulled back into its bootloader";
}

// A 2 KiB image whose bytes 0x40..0x3FF are erased padding: a read of the
// second KiB turned into a 1-byte write lands, 0x400 lower, in padding the
// read-back has already compared, and clears bits there.
Bytes PaddedImage() {
  Bytes bytes = ImagePattern(2048);
  for (size_t i = 0x40; i < 0x400; ++i) bytes[i] = 0xFF;
  return bytes;
}

// Frames before the read-back of a 2 KiB image: enter, erase, 32 pieces.
constexpr uint32_t kFirstReadFrame = 35;

// A read turned into a write on its way (the check byte still right): the
// unit answers AA 02 73 00 73, to a request this download never sent. That
// answer is trouble, and what was compared before it is compared again, so
// the byte it cleared in the first KiB is found; the window's single round
// ends there, with no record.
TEST_P(LinkCase, AnAnswerToARequestNeverSentMakesTheReadBackStartOver) {
  TempImage image(PaddedImage());
  sim::UnitConfig config;
  // The 13th read of the image: well into its second KiB.
  config.faults[sim::Fault::kReadToWrite] = sim::Trigger::AtFrames({kFirstReadFrame + 12});
  SimLink link(config);
  DownloadFindings found;
  const std::string status = RunDownload(&link, GetParam(), image, &found);
  ExpectNoFalseSuccess(link.unit(), image, status);
  ASSERT_EQ(link.unit().GetCounters().Applied(sim::Fault::kReadToWrite), 1u);
  EXPECT_EQ(found.health.foreignAnswers, 1u);
  EXPECT_EQ(found.health.staleAnswers, 0u) << "never taken for a late answer";
  EXPECT_TRUE(found.health.Unclean());
  const std::string head = "Verify Error at 0x";
  ASSERT_EQ(status.rfind(head, 0), 0u) << status;
  const unsigned long at = std::stoul(status.substr(head.size(), 8), nullptr, 16);
  EXPECT_GE(at, kStart + 0x40) << status;
  EXPECT_LT(at, kStart + 0x400) << "the difference lies in what had been compared before the answer: " << status;
  EXPECT_EQ(link.unit().ReadFlash(0x08003000, 8), Bytes(8, 0xFF)) << "no record over a wrong image";
}


// A read's limit on the serial line grows by its answer's time on the wire:
// at 9600 baud a read of 126 bytes (130 on the wire, 136 ms) comes in its
// first attempt, so the read-back takes as few reads as on a fast line.
TEST(LowBaudRate, ReadsBackInTheLargestPieces) {
  ResetProcessGlobals();
  sim::Unit unit;
  sim::PtyServer pty(unit);
  std::string error;
  ASSERT_TRUE(pty.Start(9600, &error)) << error;
  constexpr uint32_t kSize = 600;
  TempImage image(kSize);
  const CliResult r = RunCli({"--json", "--port", pty.DevicePath(), "--baud", "9600", "download", image.path()});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(unit.ReadFlash(kStart, kSize), image.bytes());
  const sim::Counters counters = unit.GetCounters();
  EXPECT_LE(counters.framesByCode[kCmdReadFlash], OnePassReads(kSize)) << "reads of 126 bytes";
  EXPECT_EQ(counters.repeats, 0u) << "every read answered in its first attempt";
  EXPECT_NE(r.out.find("\"unclean\":false"), std::string::npos) << r.out;
  pty.Stop();
  ResetProcessGlobals();
}

class JsonCounts : public CliLinkTest {};

INSTANTIATE_TEST_SUITE_P(Links, JsonCounts, ::testing::Values(TestLink::kTcp, TestLink::kSerial),
                         [](const auto& info) { return TestLinkName(info.param); });

// Every answer sent twice (a repeating converter) with a noise byte ahead:
// the summary counts the twins and the noise apart, and the link is clean.
TEST_P(JsonCounts, TwinsAndNoiseAreCountedApartFromTrouble) {
  sim::UnitConfig config;
  config.faults[sim::Fault::kDoubleAnswer] = sim::Trigger::Always();
  config.faults[sim::Fault::kStrayByte] = sim::Trigger::Always();
  config.faults.strayValue = 0xFF;
  SimLink link(config);
  Serve(link);
  TempImage image(kImageBytes);
  const CliResult r = Run(link, {"--json", "download", image.path()});
  EXPECT_EQ(r.code, 0) << r.err;
  const Json v = ParseJsonText(r.out);
  const Json& health = v.at("link_health");
  EXPECT_FALSE(health.at("unclean").get<bool>()) << r.out;
  EXPECT_GE(health.at("twin_answers").get<int64_t>(), 1) << r.out;
  EXPECT_GE(health.at("stray_bytes").get<int64_t>(), 1) << r.out;
  EXPECT_EQ(health.at("foreign_answers"), 0) << r.out;
  EXPECT_EQ(health.at("dropped_bytes"), 0) << r.out;
  EXPECT_EQ(link.unit().ReadFlash(kStart, kImageBytes), image.bytes());
}
}  // namespace
