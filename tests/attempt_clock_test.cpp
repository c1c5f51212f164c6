// The attempt clocks against a clock as coarse as Windows' tick count (steps
// of 15.625 ms) and against the system's, on both links, with a scripted
// unit that answers late and in pieces: an answer whose pieces all arrive
// within the limit is taken in its own attempt, and no attempt gives up
// before its limit, less the clock's step.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "protocol/flow.h"
#include "state/globals.h"
#include "support/process_globals.h"
#include "support/raw_unit.h"
#include "support/sim_link.h"
#include "support/stepping_clock.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD kStart = 0x08004000;
constexpr int64_t kSchedulingSlackMs = 1000;

enum class TestClock { kSystem, kSteps };
struct Setup {
  TestLink link;
  TestClock clock;
};
std::string SetupName(const testing::TestParamInfo<Setup>& info) {
  return std::string(TestLinkName(info.param.link)) + (info.param.clock == TestClock::kSteps ? "_15_6msSteps" : "_System");
}

class AttemptClockTest : public ProcessGlobalsTest, public testing::WithParamInterface<Setup> {
 protected:
  void SetUp() override {
    ProcessGlobalsTest::SetUp();
    const bool started = GetParam().link == TestLink::kTcp ? m_unit.StartTcp() : m_unit.StartPty();
    ASSERT_TRUE(started);
    ASSERT_TRUE(OpenToolLink(GetParam().link, m_unit.Port(), m_unit.DevicePath()).ok);
    theFlow.m_bySeq = 0x00;
    theFlow.m_nStartAddr = kStart;
    theFlow.m_nImageSize = 5000;
    if (GetParam().clock == TestClock::kSteps) m_coarse = std::make_unique<testsupport::SteppingClock>();
  }
  void TearDown() override {
    m_coarse.reset();
    ProcessGlobalsTest::TearDown();
    m_unit.Stop();
  }
  // The clock's step: one reading may be up to this much behind or ahead.
  int64_t StepMs() const { return GetParam().clock == TestClock::kSteps ? testsupport::SteppingClock::kStepMs : 1; }

  // The unit answers request code with the pieces of its answer, after the
  // pauses given; it stays silent to the first `ignored` such requests and
  // notes when each one came.
  void Script(uint8_t code, std::vector<int> pausesMs, int ignored) {
    m_unit.SetScript([this, code, pausesMs, ignored](const Bytes& frame, int) -> std::vector<RawReply> {
      if ((frame[2] & 0x3F) != code) return {{0, RawUnit::Answer(frame[2] & 0x3F, {0x00})}};
      std::lock_guard<std::mutex> lock(m_mutex);
      m_came.push_back(Clock::now());
      if (static_cast<int>(m_came.size()) <= ignored) return {};
      const Bytes answer = RawUnit::Answer(code, {0x00});
      std::vector<RawReply> pieces;
      const size_t each = (answer.size() + pausesMs.size() - 1) / pausesMs.size();
      for (size_t i = 0; i < pausesMs.size(); ++i) {
        const size_t from = std::min(answer.size(), i * each);
        const size_t to = std::min(answer.size(), from + each);
        pieces.push_back({pausesMs[i], Bytes(answer.begin() + from, answer.begin() + to)});
      }
      return pieces;
    });
  }
  std::vector<Clock::time_point> Came() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_came;
  }

  RawUnit m_unit;
  std::unique_ptr<testsupport::SteppingClock> m_coarse;
  std::mutex m_mutex;
  std::vector<Clock::time_point> m_came;
};

INSTANTIATE_TEST_SUITE_P(Clocks, AttemptClockTest,
                         testing::Values(Setup{TestLink::kTcp, TestClock::kSystem},
                                         Setup{TestLink::kTcp, TestClock::kSteps},
                                         Setup{TestLink::kSerial, TestClock::kSystem},
                                         Setup{TestLink::kSerial, TestClock::kSteps}),
                         SetupName);

TEST_P(AttemptClockTest, AnAnswerInLatePiecesIsTakenInItsOwnAttempt) {
  const struct {
    const char* name;
    uint8_t code;
    std::vector<int> pausesMs;  // well inside the shortest limit (50 ms), a step and more to spare
    std::function<BYTE()> run;
  } cases[] = {
      {"erase, half its limit late", kCmdErase, {400, 30, 30}, [] { return theFlow.EraseImage(); }},
      {"write, in three pieces", kCmdWrite, {4, 4, 4}, [] {
         const BYTE data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
         return theFlow.WriteChunk(kStart, data, 8);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_came.clear();
    }
    Script(c.code, c.pausesMs, 0);
    EXPECT_EQ(c.run(), 1);
    EXPECT_EQ(Came().size(), 1u) << "the answer was given up on and the request sent again";
  }
}

TEST_P(AttemptClockTest, NoAttemptGivesUpBeforeItsLimit) {
  // The erase's limit is the same on both links.
  static_assert(kEraseSerialLimitMs == kEraseTcpLimitMs, "one limit for both links");
  Script(kCmdErase, {0}, 1);
  EXPECT_EQ(theFlow.EraseImage(), 1);
  const std::vector<Clock::time_point> came = Came();
  ASSERT_EQ(came.size(), 2u);
  const int64_t gapMs = std::chrono::duration_cast<std::chrono::milliseconds>(came[1] - came[0]).count();
  EXPECT_GE(gapMs, kEraseSerialLimitMs - StepMs()) << "the first attempt ended " << gapMs << " ms after its request";
  // Late by a step of the clock, and by however long a busy machine takes to
  // schedule the unit's thread: a second is far beyond either.
  EXPECT_LE(gapMs, kEraseSerialLimitMs + StepMs() + kSchedulingSlackMs) << "the first attempt ended only after " << gapMs << " ms";
}

}  // namespace
