// The attempt clocks on Windows, over TCP on 127.0.0.1 (the serial side's
// twin runs on Linux, on a pseudo-terminal: tests/attempt_clock_test.cpp):
// with the system's clock and with one as coarse as the tick count (steps
// of 15.625 ms), a unit that answers late and in pieces is heard in the
// attempt it answers, and no attempt gives up before its limit less a step.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/link_control.h"
#include "platform/sockets.h"
#include "protocol/flow.h"
#include "state/globals.h"
#include "support/stepping_clock.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
constexpr DWORD kStart = 0x08004000;
constexpr int64_t kSchedulingSlackMs = 1000;
constexpr int kServeLimitMs = 30000;


Bytes Answer(uint8_t code, const Bytes& payload) {
  Bytes frame{0xAA, static_cast<uint8_t>(payload.size() + 1), static_cast<uint8_t>(code | 0x40)};
  uint8_t check = frame[2];
  for (uint8_t b : payload) check ^= b;
  frame.insert(frame.end(), payload.begin(), payload.end());
  frame.push_back(check);
  return frame;
}

// A unit on 127.0.0.1: cuts request frames out of what arrives, notes when
// each came, stays silent to the first `ignored` and answers the others
// with status 0 in pieces, each after its pause.
class LateUnit {
 public:
  LateUnit(std::vector<int> pausesMs, int ignored) : m_pausesMs(std::move(pausesMs)), m_ignored(ignored) {
    m_listener = winsock::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    winsock::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    winsock::listen(m_listener, 1);
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~LateUnit() {
    m_stop = true;
    m_thread.join();
    closesocket(m_listener);
  }
  int port() const { return m_port; }
  std::vector<Clock::time_point> Came() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_came;
  }

 private:
  bool Readable(SOCKET s, int ms) {
    fd_set set;
    winsock::FdZero(&set);
    winsock::FdSet(s, &set);
    timeval limit{0, ms * 1000};
    return winsock::select(0, &set, nullptr, nullptr, &limit) > 0;
  }
  void Serve() {
    const auto until = Clock::now() + std::chrono::milliseconds(kServeLimitMs);
    while (!m_stop && !Readable(m_listener, 20)) {
      if (Clock::now() > until) return;
    }
    if (m_stop) return;
    SOCKET conn = winsock::accept(m_listener, nullptr, nullptr);
    Bytes pending;
    while (!m_stop && Clock::now() < until) {
      if (!Readable(conn, 20)) continue;
      uint8_t piece[256];
      const int got = winsock::recv(conn, piece, sizeof piece, 0);
      if (got <= 0) break;
      pending.insert(pending.end(), piece, piece + got);
      for (;;) {
        while (!pending.empty() && pending[0] != 0xAA) pending.erase(pending.begin());
        if (pending.size() < 2 || pending.size() < static_cast<size_t>(pending[1]) + 3) break;
        const uint8_t code = pending[2] & 0x3F;
        pending.erase(pending.begin(), pending.begin() + pending[1] + 3);
        Reply(conn, code);
      }
    }
    closesocket(conn);
  }
  void Reply(SOCKET conn, uint8_t code) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_came.push_back(Clock::now());
      if (static_cast<int>(m_came.size()) <= m_ignored) return;
    }
    const Bytes answer = Answer(code, {0x00});
    const size_t each = (answer.size() + m_pausesMs.size() - 1) / m_pausesMs.size();
    for (size_t i = 0; i < m_pausesMs.size(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(m_pausesMs[i]));
      const size_t from = std::min(answer.size(), i * each);
      const size_t to = std::min(answer.size(), from + each);
      if (to > from) winsock::send(conn, answer.data() + from, static_cast<int>(to - from), 0);
    }
  }

  std::vector<int> m_pausesMs;
  int m_ignored;
  SOCKET m_listener = INVALID_SOCKET;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  std::mutex m_mutex;
  std::vector<Clock::time_point> m_came;
};

class AttemptClockTcp : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    theFlow.m_bySeq = 0x00;
    theFlow.m_nStartAddr = kStart;
    theFlow.m_nImageSize = 5000;
    if (GetParam()) m_coarse = std::make_unique<testsupport::SteppingClock>();
  }
  void TearDown() override {
    m_coarse.reset();
    theApp.m_sock.Close();
    theApp.m_bNetConnected.store(0);
    WSACleanup();
  }
  int64_t StepMs() const { return GetParam() ? testsupport::SteppingClock::kStepMs : 1; }
  bool Connect(const LateUnit& unit) { return ConnectNet("127.0.0.1", unit.port()).ok; }
  std::unique_ptr<testsupport::SteppingClock> m_coarse;
};

INSTANTIATE_TEST_SUITE_P(Clocks, AttemptClockTcp, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Steps15_6ms" : "System"; });

TEST_P(AttemptClockTcp, AnAnswerInLatePiecesIsTakenInItsOwnAttempt) {
  const struct {
    const char* name;
    std::vector<int> pausesMs;
    std::function<BYTE()> run;
  } cases[] = {
      {"erase, half its limit late", {400, 30, 30}, [] { return theFlow.EraseImage(); }},
      {"write, in three pieces", {4, 4, 4}, [] {
         const BYTE data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
         return theFlow.WriteChunk(kStart, data, 8);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LateUnit unit(c.pausesMs, 0);
    ASSERT_TRUE(Connect(unit));
    EXPECT_EQ(c.run(), 1);
    EXPECT_EQ(unit.Came().size(), 1u) << "the answer was given up on and the request sent again";
    theApp.m_sock.Close();
    theApp.m_bNetConnected.store(0);
  }
}

TEST_P(AttemptClockTcp, NoAttemptGivesUpBeforeItsLimit) {
  LateUnit unit({0}, 1);
  ASSERT_TRUE(Connect(unit));
  EXPECT_EQ(theFlow.EraseImage(), 1);
  const std::vector<Clock::time_point> came = unit.Came();
  ASSERT_EQ(came.size(), 2u);
  const int64_t gapMs = std::chrono::duration_cast<std::chrono::milliseconds>(came[1] - came[0]).count();
  EXPECT_GE(gapMs, kEraseTcpLimitMs - StepMs()) << "the first attempt ended " << gapMs << " ms after its request";
  // Late by a step of the clock, and by however long a busy machine takes to
  // schedule the unit's thread: a second is far beyond either.
  EXPECT_LE(gapMs, kEraseTcpLimitMs + StepMs() + kSchedulingSlackMs) << "the first attempt ended only after " << gapMs << " ms";
}

}  // namespace
