// The simulated unit behind its transports: loopback TCP and a pseudo-terminal.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/pty_server.h"
#include "sim/tcp_server.h"
#include "sim/unit.h"
#include "support/elapsed.h"
#include "support/wait_until.h"

namespace {
using sim::Fault;
using sim::Trigger;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

const Bytes kWake = {0xFF, 0xFF, 0x03, 0xF0, 0xF3, 0xFF};
// A frame is 0xAA, a length, that many body bytes and the XOR of the body. Here the length is 1
// and the body is the code 0x30, so the check byte is 0x30 too. An answer carries the request's
// code plus 0x40: 0x30 gives 0x70.
const Bytes kEnter = {0xAA, 0x01, 0x30, 0x30};
const Bytes kEnterAnswer = {0xAA, 0x01, 0x70, 0x70};
// A second request whose answer differs from that of kEnter, so that a test can tell which request
// was answered and in what order.
const Bytes kEnterSeq = {0xAA, 0x01, 0xB0, 0xB0};
const Bytes kEnterSeqAnswer = {0xAA, 0x01, 0xF0, 0xF0};
// Longest wait for something that should come at once, even on a loaded machine.
constexpr int kPromptMs = 3000;

bool WriteAll(int fd, const Bytes& bytes) {
  size_t done = 0;
  // One write may take only part of the bytes, so the rest is sent from where it stopped. An empty
  // vector succeeds without a write.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Reads until `want` bytes arrived, the peer closed or limitMs passed.
Bytes ReadUpTo(int fd, size_t want, int limitMs, bool* closed = nullptr) {
  Bytes got;
  // One deadline covers the whole read, so bytes that trickle in cannot stretch the wait beyond
  // limitMs.
  const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  while (got.size() < want) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Also keeps a negative timeout away from poll, which would wait forever on it.
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    uint8_t buf[512];
    // Asks for no more than is still wanted, so the bytes of a following answer stay queued for
    // the next call: with want 4 and 8 bytes waiting, 4 remain.
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, want - got.size()));
    // poll also wakes for a hangup, so a closed peer ends up here. An end of stream and a read
    // error both count as closed; a timeout leaves *closed untouched.
    if (n <= 0) {
      if (closed != nullptr) *closed = true;
      break;
    }
    got.insert(got.end(), buf, buf + n);
  }
  return got;
}

// Returns a connected blocking socket that the caller must close, or -1. The late-session test
// relies on the -1 to recognise a refused connect.
int Connect(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Each test gets a fresh unit and server, so counters and the frame numbers used by
// Trigger::AtFrames start anew.
class SimTcp : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // Port 0 lets the system pick a free port, so test runs side by side do not collide; Port()
    // then tells which one it was.
    ASSERT_TRUE(server.Start("127.0.0.1", 0, &error)) << error;
    ASSERT_NE(server.Port(), 0);
  }
  // StopDoesNotWaitForADelayedAnswer has already stopped the server by this point, so Stop has to
  // bear a second call.
  void TearDown() override { server.Stop(); }

  // Connects and wakes the unit's bootloader with frame 0x30.
  int Woken() {
    const int fd = Connect(server.Port());
    EXPECT_GE(fd, 0);
    // This is frame 1 of the unit. Tests that set a fault with AtFrames({2}) therefore hit the
    // first request they send themselves. The checks are EXPECT because ASSERT needs a function
    // that returns void.
    EXPECT_TRUE(WriteAll(fd, kEnter));
    EXPECT_EQ(ReadUpTo(fd, 4, kPromptMs), kEnterAnswer);
    return fd;
  }

  // Declared before the server, which is built on it, so that it is also destroyed after the
  // server.
  sim::Unit unit;
  sim::TcpServer server{unit};
};

TEST_F(SimTcp, WakesAndAnswersFramesHoweverTheyAreSent) {
  const int fd = Connect(server.Port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(WriteAll(fd, kWake));
  // The pauses make the wake bytes and the two halves of the frame likely to arrive in separate
  // receives, so a frame has to be put together across them.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(WriteAll(fd, {0xAA, 0x01}));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(WriteAll(fd, {0x30, 0x30}));
  EXPECT_EQ(ReadUpTo(fd, 4, kPromptMs), kEnterAnswer);
  // Two frames in one send, stray bytes first.
  Bytes two = {0x01, 0x02};
  two.insert(two.end(), kEnterSeq.begin(), kEnterSeq.end());
  two.insert(two.end(), kEnter.begin(), kEnter.end());
  ASSERT_TRUE(WriteAll(fd, two));
  // The stray 0x01 and 0x02 get no answer of their own: exactly the two answers come back, in the
  // order of the requests.
  Bytes both = kEnterSeqAnswer;
  both.insert(both.end(), kEnterAnswer.begin(), kEnterAnswer.end());
  EXPECT_EQ(ReadUpTo(fd, 8, kPromptMs), both);
  ::close(fd);
  EXPECT_EQ(unit.GetCounters().wakeSequences, 1u);
  // The split frame, 0xB0 and the last 0x30 make three: 0xB0 is counted under 0x30, without its
  // top bit.
  EXPECT_EQ(unit.GetCounters().framesByCode[0x30], 3u);
}

TEST_F(SimTcp, ServesOneConnectionAtATimeAndTheNextAfterAClose) {
  const int first = Woken();
  const int second = Connect(server.Port());  // waits in the backlog
  ASSERT_GE(second, 0);
  ASSERT_TRUE(WriteAll(second, kEnterSeq));
  // The connect itself succeeds because the system completes it for the backlog. Only the silence
  // shows that the server is not serving this connection yet.
  EXPECT_TRUE(ReadUpTo(second, 4, 300).empty());
  ::close(first);
  // The request sent earlier waited in the socket's buffer. It needs no wake-up, since the unit
  // stayed in its bootloader when the first connection closed.
  EXPECT_EQ(ReadUpTo(second, 4, kPromptMs), kEnterSeqAnswer);
  ::close(second);
  const int third = Woken();
  ::close(third);
  EXPECT_EQ(server.Connections(), 3u);
}

TEST_F(SimTcp, PortInUseIsRefusedWithAClearMessage) {
  sim::Unit other;
  sim::TcpServer second(other);
  std::string error;
  EXPECT_FALSE(second.Start("127.0.0.1", server.Port(), &error));
  EXPECT_NE(error.find("already in use"), std::string::npos) << error;
  // The same object is started again after a failed Start, and the new text must replace the old
  // one. A host name is refused because Start takes numeric addresses only.
  EXPECT_FALSE(second.Start("localhost", 0, &error));
  EXPECT_NE(error.find("not an IPv4 address"), std::string::npos) << error;
}

TEST_F(SimTcp, CloseFaultEndsTheConnectionAfterTheAnswer) {
  // Frame 1 is the one Woken sends, so the fault falls on kEnterSeq.
  unit.SetFault(Fault::kCloseLink, Trigger::AtFrames({2}));
  const int fd = Woken();
  ASSERT_TRUE(WriteAll(fd, kEnterSeq));
  bool closed = false;
  // Asks for one byte more than the answer has. With 4, ReadUpTo would return as soon as the
  // answer was complete and never see the close.
  EXPECT_EQ(ReadUpTo(fd, 5, kPromptMs, &closed), kEnterSeqAnswer);
  EXPECT_TRUE(closed);
  ::close(fd);
  // The unit is still in its bootloader and takes the next connection.
  const int next = Connect(server.Port());
  ASSERT_TRUE(WriteAll(next, kEnterSeq));
  EXPECT_EQ(ReadUpTo(next, 4, kPromptMs), kEnterSeqAnswer);
  ::close(next);
  EXPECT_EQ(unit.GetCounters().Applied(Fault::kCloseLink), 1u);
}

TEST_F(SimTcp, LateAnswerComesAfterTheDelay) {
  sim::FaultPlan plan;
  plan[Fault::kLateAnswer] = Trigger::AtFrames({2});
  plan.lateMs = 600;
  unit.SetFaults(plan);
  const int fd = Woken();
  const auto start = Clock::now();
  ASSERT_TRUE(WriteAll(fd, kEnterSeq));
  // 300 ms is half the delay, so silence here shows that the answer is held back and not merely
  // slow.
  EXPECT_TRUE(ReadUpTo(fd, 4, 300).empty());
  EXPECT_EQ(ReadUpTo(fd, 4, 600 + kPromptMs), kEnterSeqAnswer);
  EXPECT_GE(MsSince(start), testsupport::AtLeastMs(600));
  ::close(fd);
}

// A busy unit takes nothing while its answer waits; a slow line delays the
// answer but the unit goes on taking requests. Either way answers leave in
// order: the second one never overtakes the delayed first.
TEST_F(SimTcp, DelayedAnswersKeepTheirOrderAndOnlyABusyUnitStopsTakingRequests) {
  struct Case {
    Fault fault;
    // Counts from the unit's start: kEnter is 1 and the delayed kEnterSeq is 2. A 2 means the
    // third request still waits; a 3 means it was taken during the delay.
    uint32_t framesTakenMeanwhile;
  };
  for (const Case& c : {Case{Fault::kLateAnswer, 2}, Case{Fault::kLineDelay, 3}}) {
    SCOPED_TRACE(sim::FaultName(c.fault));
    // AtFrames({2}) counts the frames of one unit, so every case needs its own.
    sim::Unit local;
    sim::TcpServer tcp{local};
    std::string error;
    ASSERT_TRUE(tcp.Start("127.0.0.1", 0, &error)) << error;
    sim::FaultPlan plan;
    plan[c.fault] = Trigger::AtFrames({2});
    plan.lateMs = 400;
    plan.lineDelayMs = 400;
    local.SetFaults(plan);
    const int fd = Connect(tcp.Port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WriteAll(fd, kEnter));
    ASSERT_EQ(ReadUpTo(fd, 4, kPromptMs), kEnterAnswer);
    ASSERT_TRUE(WriteAll(fd, kEnterSeq));
    // The delayed request is taken before the next one goes out.
    ASSERT_TRUE(testsupport::WaitUntil([&local] { return local.GetCounters().framesHandled >= 2; }, kPromptMs));
    ASSERT_TRUE(WriteAll(fd, kEnter));
    // The 200 ms lie within the 400 ms delay. They also give the server time to take the third
    // request, which the count below depends on.
    EXPECT_TRUE(ReadUpTo(fd, 4, 200).empty()) << "nothing overtakes the delayed answer";
    EXPECT_EQ(local.GetCounters().framesHandled, c.framesTakenMeanwhile);
    Bytes both = kEnterSeqAnswer;
    both.insert(both.end(), kEnterAnswer.begin(), kEnterAnswer.end());
    EXPECT_EQ(ReadUpTo(fd, 8, 400 + kPromptMs), both);
    ::close(fd);
    tcp.Stop();
  }
}

TEST_F(SimTcp, SplitAnswerArrivesInTwoPieces) {
  sim::FaultPlan plan;
  plan[Fault::kSplitAnswer] = Trigger::AtFrames({2});
  // The gap is long so that the single receive below gets the first piece alone, even on a slow
  // machine.
  plan.splitGapMs = 800;
  unit.SetFaults(plan);
  const int fd = Woken();
  ASSERT_TRUE(WriteAll(fd, kEnterSeq));
  // What one receive gets, as the tool's single receive per attempt does.
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, kPromptMs), 1);
  uint8_t buf[16];
  const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  ASSERT_GT(n, 0);
  EXPECT_LT(n, 4);
  Bytes all(buf, buf + n);
  // Fetches just the remainder: after a first piece of 2 bytes it asks for 2 more.
  const Bytes rest = ReadUpTo(fd, 4 - all.size(), 800 + kPromptMs);
  all.insert(all.end(), rest.begin(), rest.end());
  EXPECT_EQ(all, kEnterSeqAnswer);
  ::close(fd);
}

TEST_F(SimTcp, ResetFaultSendsTheUnitBackToItsApplication) {
  unit.SetFault(Fault::kResetToApp, Trigger::AtFrames({2}));
  const int fd = Woken();
  ASSERT_TRUE(WriteAll(fd, kEnterSeq));
  EXPECT_EQ(ReadUpTo(fd, 4, kPromptMs), kEnterSeqAnswer);
  // A well-formed read request: 0x36 ^ 0x40 ^ 0x08 ^ 0x10 is 0x6E. It is thus ignored because of
  // the unit's mode and not for a bad check byte.
  ASSERT_TRUE(WriteAll(fd, {0xAA, 0x06, 0x36, 0x00, 0x40, 0x00, 0x08, 0x10, 0x6E}));
  ASSERT_TRUE(WriteAll(fd, kEnter));
  // Answers keep the order of their requests: an answer to the read would come first.
  EXPECT_EQ(ReadUpTo(fd, 4, kPromptMs), kEnterAnswer);
  EXPECT_EQ(unit.GetCounters().framesIgnored, 1u) << "the read reached an application that ignores it";
  ::close(fd);
}

TEST_F(SimTcp, StopDoesNotWaitForADelayedAnswer) {
  sim::FaultPlan plan;
  plan[Fault::kLateAnswer] = Trigger::Always();
  // Far longer than kPromptMs, so a Stop that sat out the delay would fail the time check.
  plan.lateMs = 60000;
  unit.SetFaults(plan);
  const int fd = Connect(server.Port());
  ASSERT_TRUE(WriteAll(fd, kEnter));
  ASSERT_TRUE(testsupport::WaitUntil([this] { return unit.GetCounters().framesHandled >= 1; }, kPromptMs))
      << "the answer is pending when the server stops";
  const auto start = Clock::now();
  server.Stop();
  EXPECT_LT(MsSince(start), kPromptMs);
  ::close(fd);
}

// A converter with one session that it frees late: while a session runs
// and for the hold after it, a connect is refused; then it gets in.
TEST(SimTcpLateSession, RefusesConnectsUntilTheHoldAfterACloseIsOver) {
  constexpr uint32_t kHoldMs = 1200;
  sim::Unit unit;
  sim::TcpServer server(unit);
  server.SetLateSession(kHoldMs);
  std::string error;
  ASSERT_TRUE(server.Start("127.0.0.1", 0, &error)) << error;
  const int first = Connect(server.Port());
  ASSERT_GE(first, 0);
  ASSERT_TRUE(WriteAll(first, kEnter));
  EXPECT_EQ(ReadUpTo(first, 4, kPromptMs), kEnterAnswer);
  // Unlike the plain server, which lets a second client wait in the backlog, this mode refuses the
  // connect itself.
  EXPECT_EQ(Connect(server.Port()), -1) << "a second session while the first runs";
  ::close(first);
  const auto closed = Clock::now();
  EXPECT_EQ(Connect(server.Port()), -1) << "at once after the close";
  int next = -1;
  // The lambda stores the descriptor in next, so the attempt that succeeds is the connection used
  // below. Connect closes its socket after each failed attempt.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return (next = Connect(server.Port())) >= 0; }, kHoldMs + kPromptMs));
  EXPECT_GE(MsSince(closed), testsupport::AtLeastMs(kHoldMs));
  // The unit behind it is the same one, still in its bootloader.
  ASSERT_TRUE(WriteAll(next, kEnterSeq));
  EXPECT_EQ(ReadUpTo(next, 4, kPromptMs), kEnterSeqAnswer);
  ::close(next);
  // Only the two sessions that were served count, not the refused connects.
  EXPECT_EQ(server.Connections(), 2u);
  server.Stop();
}

class SimPty : public ::testing::Test {
 protected:
  void Start(uint32_t baud) {
    std::string error;
    ASSERT_TRUE(server.Start(baud, &error)) << error;
    ASSERT_FALSE(server.DevicePath().empty());
  }
  int OpenPort() {
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // program.
    const int fd = ::open(server.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << server.DevicePath();
    // Raw mode is needed for binary frames: a terminal's default settings may echo input,
    // translate bytes and hold them back until a line ends.
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    return fd;
  }

  sim::Unit unit;
  sim::PtyServer server{unit};
};

TEST_F(SimPty, AnswersAndStaysUsableWhenThePortIsReopened) {
  Start(0);
  for (const auto& [request, answer] : {std::pair{kEnter, kEnterAnswer}, std::pair{kEnterSeq, kEnterSeqAnswer}}) {
    const int fd = OpenPort();
    Bytes wakeAndEnter = kWake;
    wakeAndEnter.insert(wakeAndEnter.end(), request.begin(), request.end());
    ASSERT_TRUE(WriteAll(fd, wakeAndEnter));
    EXPECT_EQ(ReadUpTo(fd, 4, kPromptMs), answer);
    ::close(fd);
  }
  // The second wake sequence is counted although the unit is already in its bootloader by then.
  EXPECT_EQ(unit.GetCounters().wakeSequences, 2u);
}

TEST_F(SimPty, PacedLineTakesTheWireTimeOfEveryByte) {
  Start(9600);  // about 1.04 ms a byte
  // Set directly, so that no wake-up bytes add to the measured wire time.
  unit.SetMode(sim::Mode::kBootloader);
  const int fd = OpenPort();
  const Bytes read100 = {0xAA, 0x06, 0x36, 0x00, 0x40, 0x00, 0x08, 100, 0x36 ^ 0x40 ^ 0x08 ^ 100};
  const auto start = Clock::now();
  ASSERT_TRUE(WriteAll(fd, read100));
  // 104 bytes are the start byte, length and code, 100 data bytes and the check byte.
  const Bytes answer = ReadUpTo(fd, 104, 2 * kPromptMs);
  const long long ms = MsSince(start);
  ASSERT_EQ(answer.size(), 104u);
  EXPECT_EQ(answer[2], 0x76);
  // 9 bytes in and 104 out: 118 ms on the wire.
  EXPECT_GE(ms, 110);
  ::close(fd);
}

TEST_F(SimPty, StrayStartByteIsGivenUpWhenTheLineGoesQuiet) {
  Start(0);
  unit.SetMode(sim::Mode::kBootloader);
  const int fd = OpenPort();
  // The length 9 promises nine body bytes and a check byte, but only the four of kEnter follow.
  // They are held as part of that frame until the idle time passes; then the stray start is
  // dropped and kEnter is found among the bytes already received.
  Bytes request = {0xAA, 0x09};
  request.insert(request.end(), kEnter.begin(), kEnter.end());
  ASSERT_TRUE(WriteAll(fd, request));
  EXPECT_EQ(ReadUpTo(fd, 4, static_cast<int>(sim::kFrameIdleMs) + kPromptMs), kEnterAnswer);
  ::close(fd);
}

// The same unit behind either link, for the faults that live in the
// transports' handling of pauses.
enum class Wire { kTcp, kPty };

class SimEitherLink : public ::testing::TestWithParam<Wire> {
 protected:
  void TearDown() override {
    // A test may fail before Open has set host, so -1 is skipped. Both servers are stopped
    // although Open starts only the one chosen by the parameter.
    if (host >= 0) ::close(host);
    tcp.Stop();
    pty.Stop();
  }

  // Serves the unit, in its bootloader, and opens the host's end of the link.
  void Open() {
    unit.SetMode(sim::Mode::kBootloader);
    std::string error;
    if (GetParam() == Wire::kTcp) {
      ASSERT_TRUE(tcp.Start("127.0.0.1", 0, &error)) << error;
      host = Connect(tcp.Port());
    } else {
      ASSERT_TRUE(pty.Start(0, &error)) << error;
      host = ::open(pty.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      termios tio{};
      ASSERT_EQ(::tcgetattr(host, &tio), 0);
      ::cfmakeraw(&tio);
      ::tcsetattr(host, TCSANOW, &tio);
    }
    ASSERT_GE(host, 0);
  }

  bool FramesTakenReach(uint32_t n) const {
    return testsupport::WaitUntil([this, n] { return unit.GetCounters().framesHandled >= n; }, kPromptMs);
  }

  sim::Unit unit;
  sim::TcpServer tcp{unit};
  sim::PtyServer pty{unit};
  int host = -1;
};

// The 13 body bytes are the code 0x32, the address 0x08004000 with its low byte first, and the
// data 0 to 7. The data bytes XOR to 0, so the check byte is 0x32 ^ 0x40 ^ 0x08 = 0x7A.
const Bytes kWrite8 = {0xAA, 0x0D, 0x32, 0x00, 0x40, 0x00, 0x08, 0, 1, 2, 3, 4, 5, 6, 7, 0x7A};
const Bytes kWrite8Answer = {0xAA, 0x02, 0x72, 0x00, 0x72};

// A request sent while the unit programs is lost on a deaf unit and kept
// (the OS buffers it) on one with a receive buffer; the next one after the
// pause is heard either way.
TEST_P(SimEitherLink, DeafUnitLosesOnlyWhatArrivesWhileItIsBusy) {
  constexpr uint32_t kBusyMs = 400;
  // Both cases run on one unit in this order, so its counters carry over from the first to the
  // second.
  const struct {
    const char* name;
    bool deaf;
    Bytes afterThePause;
  } cases[] = {
      {"deaf: the request sent during the pause is lost", true, kEnterAnswer},
      {"with a receive buffer: it is answered after the pause", false, [] {
         Bytes both = kEnterSeqAnswer;
         both.insert(both.end(), kEnterAnswer.begin(), kEnterAnswer.end());
         return both;
       }()},
  };
  Open();
  uint32_t frames = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unit.SetTiming(sim::Timing{0, kBusyMs});
    unit.SetFault(Fault::kDeafWhileBusy, c.deaf ? Trigger::Always() : Trigger::Never());
    // Puts the target bytes back to 0xFF, so that each case writes to the same content.
    unit.PokeFlash(0x08004000, Bytes(8, 0xFF));
    const auto start = Clock::now();
    ASSERT_TRUE(WriteAll(host, kWrite8));
    // Waits until the write was taken; otherwise kEnterSeq might arrive before the pause has
    // begun.
    ASSERT_TRUE(FramesTakenReach(++frames));
    ASSERT_TRUE(WriteAll(host, kEnterSeq));
    EXPECT_EQ(ReadUpTo(host, kWrite8Answer.size(), kBusyMs + kPromptMs), kWrite8Answer);
    EXPECT_GE(testsupport::MsSince(start), testsupport::AtLeastMs(kBusyMs));
    unit.SetTiming(sim::Timing{});
    ASSERT_TRUE(WriteAll(host, kEnter));
    EXPECT_EQ(ReadUpTo(host, c.afterThePause.size(), kPromptMs), c.afterThePause);
    frames = unit.GetCounters().framesHandled;
    // The deaf case adds two frames, the write and kEnter, as the lost request is not counted. The
    // buffered case adds all three: 2 + 3 = 5.
    EXPECT_EQ(frames, c.deaf ? 2u : 5u);
  }
  EXPECT_EQ(unit.GetCounters().Applied(Fault::kDeafWhileBusy), 1u);
}

// The copy leaves after the gap, and while it waits the unit takes the next
// request, whose answer follows the copy.
TEST_P(SimEitherLink, DoubleAnswerComesAgainAfterTheGapWhileTheUnitTakesRequests) {
  constexpr uint32_t kGapMs = 800;
  sim::FaultPlan plan;
  // Open sets the mode without sending a frame, so kEnterSeq is frame 1 here.
  plan[Fault::kDoubleAnswer] = Trigger::AtFrames({1});
  plan.doubleGapMs = kGapMs;
  unit.SetFaults(plan);
  Open();
  ASSERT_TRUE(WriteAll(host, kEnterSeq));
  ASSERT_EQ(ReadUpTo(host, 4, kPromptMs), kEnterSeqAnswer);
  const auto first = Clock::now();
  ASSERT_TRUE(WriteAll(host, kEnter));
  ASSERT_TRUE(FramesTakenReach(2));
  pollfd p{host, POLLIN, 0};
  // A poll without waiting: the second request is already taken, yet nothing is readable, so the
  // copy is still held back.
  EXPECT_EQ(::poll(&p, 1, 0), 0) << "the request was taken only once the copy had gone";
  Bytes both = kEnterSeqAnswer;
  both.insert(both.end(), kEnterAnswer.begin(), kEnterAnswer.end());
  EXPECT_EQ(ReadUpTo(host, 8, kGapMs + kPromptMs), both);
  EXPECT_GE(testsupport::MsSince(first), testsupport::AtLeastMs(kGapMs));
  EXPECT_EQ(unit.GetCounters().Applied(Fault::kDoubleAnswer), 1u);
}

INSTANTIATE_TEST_SUITE_P(Links, SimEitherLink, ::testing::Values(Wire::kTcp, Wire::kPty),
                         [](const ::testing::TestParamInfo<Wire>& info) {
                           return std::string(info.param == Wire::kTcp ? "Tcp" : "Pty");
                         });
}  // namespace
