// The bootloader commands against a scripted unit on a real link: the bytes
// on the wire, the attempts and the answer checks.
#include "protocol/flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "link/trace.h"
#include "protocol/download_thread.h"
#include "state/globals.h"
#include "support/process_globals.h"
#include "support/raw_unit.h"
#include "support/recording_sink.h"
#include "support/sim_link.h"
#include "support/wait_until.h"

namespace {

constexpr DWORD kStart = 0x08004000;

// Answers every request as a content unit would: status 0, or the bytes asked for.
std::vector<RawReply> Agree(const Bytes& frame, int) {
  const uint8_t code = frame[2] & 0x3F;
  if (code == kCmdReadFlash) return {{0, RawUnit::Answer(code, Bytes(frame[7], 0x5A))}};
  if (code == kCmdEnterIap || code == kCmdExitIap) return {{0, RawUnit::Answer(code, {})}};
  return {{0, RawUnit::Answer(code, {0x00})}};
}

class FlowTest : public ProcessGlobalsTest, public ::testing::WithParamInterface<TestLink> {
 protected:
  void SetUp() override {
    ProcessGlobalsTest::SetUp();
    const bool started = GetParam() == TestLink::kTcp ? m_unit.StartTcp() : m_unit.StartPty();
    ASSERT_TRUE(started);
    m_unit.SetScript(Agree);
    ASSERT_TRUE(OpenToolLink(GetParam(), m_unit.Port(), m_unit.DevicePath()).ok);
    theFlow.m_bySeq = 0x00;
    theFlow.m_nStartAddr = kStart;
    theFlow.m_nImageSize = 5000;
  }
  void TearDown() override {
    ProcessGlobalsTest::TearDown();
    m_unit.Stop();
  }

  RawUnit m_unit;
};

INSTANTIATE_TEST_SUITE_P(Links, FlowTest, ::testing::Values(TestLink::kTcp, TestLink::kSerial),
                         [](const auto& info) { return TestLinkName(info.param); });

struct FrameCase {
  const char* name;
  std::function<BYTE()> run;
  Bytes wire;
};

TEST_P(FlowTest, EachCommandSendsItsFrameByteForByte) {
  static const BYTE kEight[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  BYTE readBack[16];
  const FrameCase cases[] = {
      {"EnterIap", [] { return theFlow.EnterIap(); }, {0xFF, 0xFF, 0x03, 0xF0, 0xF3, 0xFF, 0xAA, 0x01, 0x30, 0x30}},
      {"EraseImage", [] { return theFlow.EraseImage(); }, {0xAA, 0x06, 0x31, 0x00, 0x40, 0x00, 0x08, 0x05, 0x7C}},
      {"WriteInfo",
       [] { return theFlow.WriteInfo(); },
       {0xAA, 0x0D, 0x32, 0x00, 0x30, 0x00, 0x08, 0x00, 0x40, 0x00, 0x08, 0x88, 0x13, 0x00, 0x00, 0xD9}},
      {"WriteChunk",
       [] { return theFlow.WriteChunk(kStart, kEight, 8); },
       {0xAA, 0x0D, 0x32, 0x00, 0x40, 0x00, 0x08, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x7A}},
      {"ExitIap", [] { return theFlow.ExitIap(); }, {0xAA, 0x01, 0x35, 0x35}},
      {"ReadFlash",
       [&readBack] { return theFlow.ReadFlash(kStart, readBack, 16); },
       {0xAA, 0x06, 0x36, 0x00, 0x40, 0x00, 0x08, 0x10, 0x6E}},
  };
  size_t sentBefore = 0;
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    theFlow.m_bySeq = 0x00;
    EXPECT_EQ(c.run(), 1);
    const Bytes all = m_unit.Received();
    EXPECT_EQ(Bytes(all.begin() + static_cast<long>(sentBefore), all.end()), c.wire);
    sentBefore = all.size();
  }
  EXPECT_EQ(Bytes(readBack, readBack + 16), Bytes(16, 0x5A));
}

TEST_P(FlowTest, WriteLengthsOutsideTheFrameAreRefusedBeforeSending) {
  BYTE data[128] = {};
  EXPECT_EQ(theFlow.WriteChunk(kStart, data, 6), 0);
  EXPECT_EQ(theFlow.WriteChunk(kStart, data, 128), 0);
  EXPECT_EQ(theFlow.WriteFlash(kStart, data, 125), 0);
  EXPECT_EQ(theFlow.WriteChunk(kStart, nullptr, 8), 0) << "no data to copy";
  EXPECT_EQ(theFlow.WriteFlash(kStart, nullptr, 3), 0) << "no data to copy";
  EXPECT_EQ(theFlow.m_bySeq, 0x00) << "no frame may be built for a refused write";

  EXPECT_EQ(theFlow.WriteFlash(kStart, data, 6), 1);
  EXPECT_EQ(theFlow.WriteChunk(kStart, data, 0), 1);
  const std::vector<Bytes> frames = m_unit.Frames();
  ASSERT_EQ(frames.size(), 2u);
  // The link keeps order: bytes of a refused write would have come first.
  Bytes both = frames[0];
  both.insert(both.end(), frames[1].begin(), frames[1].end());
  EXPECT_EQ(m_unit.Received(), both) << "nothing may go out for a refused write";
  EXPECT_EQ(frames[0][1], 11) << "address and 6 bytes behind the command byte";
  EXPECT_EQ(frames[1], (Bytes{0xAA, 0x05, 0xB2, 0x00, 0x40, 0x00, 0x08, 0xFA})) << "the address alone";
}

struct AnswerCase {
  const char* name;
  std::function<BYTE()> run;
  Bytes answer;
  size_t framesSent;
};

// A refusal ends the command at once. An answer of another command's code,
// or a read answer of another length, belongs to some other request: it is
// skipped, so with nothing else coming every attempt runs out.
TEST_P(FlowTest, AnswersThatFailTheCheckFailTheCommand) {
  static BYTE readBack[16];
  static const BYTE kFour[4] = {1, 2, 3, 4};
  const AnswerCase cases[] = {
      {"write refused", [] { return theFlow.WriteChunk(kStart, kFour, 4); }, RawUnit::Answer(0x32, {0x01}), 1},
      {"write status of two bytes", [] { return theFlow.WriteFlash(kStart, kFour, 4); },
       RawUnit::Answer(0x33, {0x00, 0x00}), 1},
      {"erase refused", [] { return theFlow.EraseImage(); }, RawUnit::Answer(0x31, {0x03}), 1},
      {"record answered for the erase", [] { return theFlow.WriteInfo(); }, RawUnit::Answer(0x31, {0x00}), 3},
      {"answer code without bit 6", [] { return theFlow.ExitIap(); }, Bytes{0xAA, 0x01, 0x35, 0x35}, 3},
      {"read short by one byte", [] { return theFlow.ReadFlash(kStart, readBack, 16); },
       RawUnit::Answer(0x36, Bytes(15, 0x11)), 3},
      {"enter answered for another code: tried five times", [] { return theFlow.EnterIap(); },
       RawUnit::Answer(0x31, {}), 5},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = m_unit.Frames().size();
    std::fill(readBack, readBack + 16, 0xEE);
    m_unit.SetScript([&c](const Bytes&, int) { return std::vector<RawReply>{{0, c.answer}}; });
    EXPECT_EQ(c.run(), 0);
    EXPECT_EQ(m_unit.Frames().size() - before, c.framesSent);
    EXPECT_EQ(Bytes(readBack, readBack + 16), Bytes(16, 0xEE)) << "the caller's buffer stays as it was";
  }
}

struct StaleCase {
  const char* name;
  std::function<BYTE()> run;
  Bytes stale;  // arrives first, then the right answer 10 ms later
};

// An answer to another request ahead of the right one is skipped and the
// same attempt goes on waiting: one frame, success, and the skip is noted.
TEST_P(FlowTest, AnAnswerToAnotherRequestIsSkippedWithinTheAttempt) {
  static BYTE readBack[16];
  static const BYTE kFour[4] = {1, 2, 3, 4};
  const StaleCase cases[] = {
      {"late enter answer during the erase", [] { return theFlow.EraseImage(); }, RawUnit::Answer(0x30, {})},
      {"late write answer during the exit", [] { return theFlow.ExitIap(); }, RawUnit::Answer(0x32, {0x00})},
      {"earlier read's answer of another length", [] { return theFlow.ReadFlash(kStart, readBack, 16); },
       RawUnit::Answer(0x36, Bytes(12, 0x11))},
  };
  for (const StaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    theFlow.ResetHealth();
    // The requests whose answers come late went out before.
    m_unit.SetScript(Agree);
    ASSERT_EQ(theFlow.EnterIap(), 1);
    ASSERT_EQ(theFlow.WriteChunk(kStart, kFour, 4), 1);
    ASSERT_EQ(theFlow.ReadFlash(kStart, readBack, 12), 1);
    const size_t before = m_unit.Frames().size();
    m_unit.SetScript([&c](const Bytes& frame, int index) {
      std::vector<RawReply> replies{{0, c.stale}};
      for (RawReply& r : Agree(frame, index)) replies.push_back({10, r.bytes});
      return replies;
    });
    RecordingSink sink;
    EXPECT_EQ(c.run(), 1);
    EXPECT_EQ(m_unit.Frames().size() - before, 1u);
    EXPECT_EQ(theFlow.m_health.staleAnswers, 1u);
    EXPECT_TRUE(theFlow.m_health.Unclean());
    ASSERT_EQ(sink.Attempts().size(), 2u);
    EXPECT_EQ(sink.Attempts()[0].outcome, TraceOutcome::kStale);
    EXPECT_EQ(sink.Attempts()[1].outcome, TraceOutcome::kAnswer);
  }
  EXPECT_EQ(Bytes(readBack, readBack + 16), Bytes(16, 0x5A)) << "the read took its own answer";
}

// A unit that echoes the sequence bit, once it has shown that for both
// values, has its answers told apart from the request before: a copy of the
// last answer ahead of the next one (a repeating converter) is a twin,
// skipped, though its code matches. A unit that does not echo (every other
// test here) keeps working, as the bit is not looked at until proven.
TEST_P(FlowTest, ACopyOfTheLastAnswerAheadOfTheNextIsATwinOnAUnitThatEchoesTheBit) {
  static const BYTE kFour[4] = {1, 2, 3, 4};
  Bytes last;  // the answer sent for the request before
  m_unit.SetScript([&last](const Bytes& frame, int) {
    const Bytes own = RawUnit::Answer(frame[2], (frame[2] & 0x3F) == kCmdEnterIap ? Bytes{} : Bytes{0x00});
    std::vector<RawReply> replies;
    if (!last.empty()) replies.push_back({0, last});
    replies.push_back({10, own});
    last = own;
    return replies;
  });
  theFlow.ResetHealth();
  // Sequence bits 0 and 1: the echo is proven.
  ASSERT_EQ(theFlow.EnterIap(), 1);
  ASSERT_EQ(theFlow.WriteChunk(kStart, kFour, 4), 1);
  const uint32_t twinsBefore = theFlow.m_health.twinAnswers;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(theFlow.WriteChunk(kStart + 4 * i, kFour, 4), 1);
  EXPECT_EQ(theFlow.m_health.twinAnswers - twinsBefore, 4u);
  EXPECT_EQ(theFlow.m_health.staleAnswers, 0u);
  EXPECT_FALSE(theFlow.m_health.Unclean()) << HealthSummary(theFlow.m_health);

  // Then a unit that does not echo the bit, reached without a new download:
  // after its handshake every command is answered, whatever its bit.
  m_unit.SetScript(Agree);
  ASSERT_EQ(theFlow.EnterIap(), 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(theFlow.WriteChunk(kStart + 4 * i, kFour, 4), 1) << i;
  EXPECT_EQ(theFlow.m_health.failedCommands, 0u);
}

// A link whose answers come later and later: the first write goes out
// twice and both copies are answered (the second a twin), so the latency is
// learned; every later answer, each later than the last but within the
// grown wait, raises it again. Without that the fourth would be repeated.
TEST_P(FlowTest, TheLearnedLatencyFollowsAnswersThatComeLaterAndLater) {
  static const BYTE kFour[4] = {1, 2, 3, 4};
  const bool tcp = GetParam() == TestLink::kTcp;
  // Per frame: the first write and its repeat, then one a write.
  const std::vector<int> delays = tcp ? std::vector<int>{250, 250, 350, 450, 500}
                                      : std::vector<int>{80, 80, 100, 120, 140, 160};
  m_unit.SetScript([&delays](const Bytes& frame, int index) {
    const int delay = delays[static_cast<size_t>(index) < delays.size() ? index : delays.size() - 1];
    return std::vector<RawReply>{{delay, Agree(frame, index)[0].bytes}};
  });
  theFlow.ResetHealth();
  const size_t writes = delays.size() - 1;
  for (size_t i = 0; i < writes; ++i) EXPECT_EQ(theFlow.WriteChunk(kStart + 4 * i, kFour, 4), 1) << i;
  EXPECT_EQ(m_unit.Frames().size(), delays.size()) << "only the first write went out twice";
  EXPECT_EQ(theFlow.m_health.twinAnswers, 1u);
  EXPECT_FALSE(theFlow.m_health.Unclean()) << HealthSummary(theFlow.m_health);
  EXPECT_GE(theFlow.AnswerLatencyMs(), delays.back() - 10);
}

// An answer whose code no request of this download had (a read changed on
// its way into a 1-byte write): skipped like a stale one, but counted as
// foreign, and the read that follows is not trusted on its own.
TEST_P(FlowTest, AnAnswerToARequestNeverSentIsForeign) {
  BYTE readBack[16];
  m_unit.SetScript([](const Bytes& frame, int index) {
    std::vector<RawReply> replies{{0, Bytes{0xAA, 0x02, 0x73, 0x00, 0x73}}};
    for (RawReply& r : Agree(frame, index)) replies.push_back({10, r.bytes});
    return replies;
  });
  theFlow.ResetHealth();
  EXPECT_EQ(theFlow.ReadFlash(kStart, readBack, 16), 1);
  EXPECT_EQ(theFlow.m_health.foreignAnswers, 1u);
  EXPECT_EQ(theFlow.m_health.staleAnswers, 0u);
  EXPECT_TRUE(theFlow.m_health.Unclean());
  EXPECT_FALSE(theFlow.LastAnswerAlone());
  const std::string why = ReadBackReason(theFlow.m_health, false);
  EXPECT_NE(why.find("1 answers to requests never sent"), std::string::npos) << why;
}

// Bytes around a whole, right answer that no frame can start from are
// noise: the answer is taken and trusted, the noise is counted apart. A start
// byte behind the answer may begin another answer: that is dropped, and trouble.
TEST_P(FlowTest, NoiseAroundATakenAnswerIsStrayAndAStartByteBehindItIsDropped) {
  struct Case {
    const char* name;
    Bytes before, after;
    uint32_t stray, dropped;
  };
  const Case cases[] = {
      {"noise ahead", {0x01, 0x02, 0x03}, {}, 3, 0},
      {"noise behind", {}, {0xFF}, 1, 0},
      {"a start byte behind", {0x00}, {0xAA, 0x02}, 1, 2},
  };
  BYTE readBack[16];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_unit.SetScript([&c](const Bytes& frame, int index) {
      Bytes around = c.before;
      for (const RawReply& r : Agree(frame, index)) around.insert(around.end(), r.bytes.begin(), r.bytes.end());
      around.insert(around.end(), c.after.begin(), c.after.end());
      return std::vector<RawReply>{{0, around}};
    });
    theFlow.ResetHealth();
    EXPECT_EQ(theFlow.ReadFlash(kStart, readBack, 16), 1);
    EXPECT_EQ(Bytes(readBack, readBack + 16), Bytes(16, 0x5A));
    EXPECT_EQ(theFlow.m_health.strayBytes, c.stray);
    EXPECT_EQ(theFlow.m_health.droppedBytes, c.dropped);
    EXPECT_EQ(theFlow.m_health.Unclean(), c.dropped > 0);
    EXPECT_EQ(theFlow.LastAnswerAlone(), c.dropped == 0) << "noise alone leaves a read trusted";
  }
  const BYTE data[4] = {1, 2, 3, 4};

  m_unit.SetScript(Agree);
  theFlow.ResetHealth();
  EXPECT_EQ(theFlow.WriteFlash(kStart, data, 4), 1);
  EXPECT_FALSE(theFlow.m_health.Unclean()) << "a clean exchange leaves the link clean";
}

TEST_P(FlowTest, AnUnansweredAttemptIsRepeatedWithTheSameFrame) {
  m_unit.SetScript([](const Bytes& frame, int index) {
    return index == 0 ? std::vector<RawReply>{} : Agree(frame, index);
  });
  const BYTE data[4] = {9, 8, 7, 6};
  RecordingSink sink;
  EXPECT_EQ(theFlow.WriteFlash(kStart, data, 4), 1);
  const std::vector<Bytes> frames = m_unit.Frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], frames[1]);
  EXPECT_EQ(sink.Attempts(), (std::vector<RecordingSink::Record>{{kCmdWriteFlash, 1, TraceOutcome::kTimeOut},
                                                                  {kCmdWriteFlash, 2, TraceOutcome::kAnswer}}));

  m_unit.SetScript(nullptr);
  EXPECT_EQ(theFlow.WriteFlash(kStart, data, 4), 0);
  EXPECT_EQ(m_unit.Frames().size(), 5u) << "three attempts, then false";
}

TEST_P(FlowTest, WithBothLinkFlagsClearNothingIsSent) {
  const BYTE comOpen = theApp.m_bComOpen.load();
  const BYTE netConnected = theApp.m_bNetConnected.load();
  theApp.m_bComOpen.store(0);
  theApp.m_bNetConnected.store(0);
  BYTE buffer[16];
  const BYTE data[4] = {};
  EXPECT_EQ(theFlow.EnterIap(), 0);
  EXPECT_EQ(theFlow.EraseImage(), 0);
  EXPECT_EQ(theFlow.WriteChunk(kStart, data, 4), 0);
  EXPECT_EQ(theFlow.WriteInfo(), 0);
  EXPECT_EQ(theFlow.WriteFlash(kStart, data, 4), 0);
  EXPECT_EQ(theFlow.ExitIap(), 0);
  EXPECT_EQ(theFlow.ReadFlash(kStart, buffer, 16), 0);
  // With the link back, one answered command: the link keeps order, so
  // anything sent before would have reached the unit ahead of it.
  theApp.m_bComOpen.store(comOpen);
  theApp.m_bNetConnected.store(netConnected);
  ASSERT_EQ(theFlow.ExitIap(), 1);
  const std::vector<Bytes> frames = m_unit.Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0][2] & 0x3F, kCmdExitIap);
  EXPECT_EQ(m_unit.Received(), frames[0]) << "nothing went out while both flags were clear";
}

// An answer that comes after its command gave up must not be taken as the
// answer to the next request: here the unit answers the first write twice
// (the second copy stands for a late one) and refuses the second write.
TEST_P(FlowTest, AStaleAnswerIsNotTakenForTheNextRequest) {
  m_unit.SetScript([](const Bytes& frame, int index) {
    const Bytes ok = RawUnit::Answer(kCmdWriteFlash, {0x00});
    if (index == 0) return std::vector<RawReply>{{0, ok}, {20, ok}};
    return std::vector<RawReply>{{0, RawUnit::Answer(kCmdWriteFlash, {0x01})}};
  });
  const BYTE data[4] = {1, 2, 3, 4};
  RecordingSink sink;
  EXPECT_EQ(theFlow.WriteFlash(kStart, data, 4), 1);
  ASSERT_TRUE(testsupport::WaitUntil([this] { return m_unit.RepliesSent() >= 2; }, 2000))
      << "the late copy is on its way before the next request";
  EXPECT_EQ(theFlow.WriteFlash(kStart + 4, data, 4), 0);
  EXPECT_EQ(m_unit.Frames().size(), 2u);
  const Bytes discarded = sink.Discarded();
  const Bytes stale = RawUnit::Answer(kCmdWriteFlash, {0x00});
  EXPECT_NE(std::search(discarded.begin(), discarded.end(), stale.begin(), stale.end()), discarded.end())
      << "the stale answer is reported as dropped";
}

}  // namespace
