// The reader device channel against a unit played on the master side of a
// pseudo-terminal; the channel opens the slave as COM7 through the port map.
#include "link/lls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/trace.h"
#include "support/elapsed.h"
#include "support/pty_pair.h"
#include "support/raw_unit.h"
#include "support/recording_sink.h"
#include "support/wait_until.h"

namespace {
using testsupport::AtLeastMs;
using testsupport::Clock;
using testsupport::MsSince;

// SetUp links this number to the pseudo-terminal's slave, so opening it reaches the test's own
// line and no real device.
constexpr int32_t kPort = 7;
constexpr int32_t kBaud = 115200;
constexpr int32_t kQueue = 1024;
// Sent as they stand, without BuildFrame, by tests that check what reaches the line or that a call
// is refused.
const Bytes kWakeBytes{0xFF, 0xFF, 0x03, 0xF0, 0xF3, 0xFF};

// What the unit sends back for every request: pieces written in turn, each
// after its own pause.
RawUnit::Script Sends(std::vector<RawReply> pieces) {
  // The script ignores both the request and its number, so a second request gets the same pieces
  // as the first.
  return [pieces](const Bytes&, int) { return pieces; };
}

// An empty list of pieces means no reply at all, which lets a wait run to its timeout.
RawUnit::Script Silent() { return Sends({}); }

// Answers each request with its own payload echoed, so an answer shows
// which request it belongs to.
RawUnit::Script Echoes() {
  // The request's code is its byte 2 and the payload runs from byte 3 up to, but not including,
  // the last byte. A frame without payload has 4 bytes and gives an empty range; anything shorter
  // would give an invalid one.
  return [](const Bytes& request, int) {
    const Bytes payload(request.begin() + 3, request.end() - 1);
    return std::vector<RawReply>{{0, RawUnit::Answer(request[2], payload)}};
  };
}

// Each test starts with a closed channel and picks the mode itself: polling, where the sending
// call collects the answer, or a receive thread that fills the buffer in the background. The unit
// is started separately, because several tests need a line on which nobody answers or the test
// itself plays the device.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.Ok()) << pty.Error();
    ASSERT_TRUE(ports.Ok());
    ASSERT_TRUE(ports.Link(kPort, pty.SlavePath()));
    channel = std::make_unique<CLls>();
  }

  BYTE OpenPolling() { return channel->Open(kPort, kBaud, kQueue, 0, 0); }
  BYTE OpenWithThread() { return channel->Open(kPort, kBaud, kQueue, 1, 1); }
  // The old unit goes first, so that two never read the same master side. The assertion inside
  // leaves only this helper: the calling test goes on and shows the failure as well.
  void StartUnit(RawUnit::Script script) {
    unit.reset();
    unit = std::make_unique<RawUnit>();
    unit->SetScript(std::move(script));
    ASSERT_TRUE(unit->StartOn(&pty));
  }
  // Builds a frame and waits for its answer, returning the result of SendAndWait: 0 for an answer,
  // negative otherwise. 99 stands for a frame that could not be built and matches no result the
  // tests expect. The length is cast to a byte, so payloads must stay within 255 bytes.
  int32_t Exchange(BYTE code, const Bytes& payload, int32_t timeoutMs) {
    int32_t built = channel->BuildFrame(code, payload.data(), static_cast<BYTE>(payload.size()));
    if (built == 0) return 99;
    return channel->SendAndWait(channel->m_byTxBuf, static_cast<uint16_t>(channel->m_nTxLen), 1, timeoutMs);
  }
  // Plants bytes as if they had been received earlier. It takes no lock and checks no size, so use
  // it only without a running receive thread and with bytes that fit the buffer.
  void Hold(const Bytes& bytes) {
    std::memcpy(channel->m_byRxBuf, bytes.data(), bytes.size());
    channel->m_nRxCount = static_cast<int32_t>(bytes.size());
  }
  std::string Text() const { return channel->GetErrorText(); }

  // Destroyed in reverse: the unit stops before the channel closes, both before the pty goes.
  testsupport::PtyPair pty;
  testsupport::ScopedPortMap ports;
  std::unique_ptr<CLls> channel;
  std::unique_ptr<RawUnit> unit;
};

// Numbers just outside the range fail before the port object is touched: its own number is still
// -1, the value of a port never opened.
TEST_F(ChannelTest, OpenRefusesPortNumbersOutsideOneToFifty) {
  for (int32_t port : {0, 51, -1}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(channel->Open(port, kBaud, kQueue, 0, 0), 0);
    EXPECT_EQ(Text(), "初始化读卡器设备时，串口的端口号错误。");
    EXPECT_FALSE(channel->IsOpen());
    EXPECT_EQ(channel->m_port.Port(), -1);
  }
}

TEST_F(ChannelTest, PortsOneAndFiftyPassTheNumberCheck) {
  ASSERT_TRUE(ports.Link(1, pty.SlavePath()));
  ASSERT_TRUE(ports.Link(50, pty.SlavePath()));
  for (int32_t port : {1, 50}) {
    SCOPED_TRACE(port);
    ASSERT_EQ(channel->Open(port, kBaud, kQueue, 0, 0), 1) << Text();
    EXPECT_EQ(channel->m_port.Port(), port);
    // Without this the second round would be refused as already open, whatever its number.
    channel->Close();
  }
}

// The command line names any port the system numbers (COM1 to COM255);
// the window's list keeps COM1 to COM50 and so does a channel not widened.
TEST_F(ChannelTest, AWidenedChannelTakesPortsUpTo255) {
  struct Row {
    int32_t port;
    BYTE opened;
  };
  // 51 opens only because of the widening; 256 and 0 stay refused, so SetLastPort moves the upper
  // end alone.
  const Row rows[] = {{1, 1}, {50, 1}, {51, 1}, {255, 1}, {256, 0}, {0, 0}};
  channel->SetLastPort(255);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.port);
    // Only rows that should open get a link; the refused ones must fail on their number.
    if (row.opened == 1) ASSERT_TRUE(ports.Link(row.port, pty.SlavePath()));
    ASSERT_EQ(channel->Open(row.port, kBaud, kQueue, 0, 0), row.opened) << Text();
    if (row.opened == 0) EXPECT_EQ(Text(), "初始化读卡器设备时，串口的端口号错误。");
    EXPECT_EQ(channel->m_port.Port(), row.opened == 1 ? row.port : -1);
    channel->Close();
  }
  // A second channel keeps the limit of 50 although the first was widened, so the limit belongs to
  // the object. The link for 51 exists, which leaves the number check as the only reason for the
  // refusal.
  CLls window;
  ASSERT_TRUE(ports.Link(51, pty.SlavePath()));
  EXPECT_EQ(window.Open(51, kBaud, kQueue, 0, 0), 0);
  EXPECT_STREQ(window.GetErrorText(), "初始化读卡器设备时，串口的端口号错误。");
}

// A refused open must not reset anything: the handle, the three held bytes and the open state
// survive, and an exchange afterwards still works.
TEST_F(ChannelTest, SecondOpenIsRefusedAndLeavesTheChannelAsItWas) {
  ASSERT_EQ(OpenPolling(), 1) << Text();
  HANDLE handle = channel->GetPortHandle();
  Hold({0x11, 0x22, 0x33});
  EXPECT_EQ(OpenPolling(), 0);
  EXPECT_EQ(Text(), "初始化读卡器设备时，读卡器设备已经初始化。");
  EXPECT_TRUE(channel->IsOpen());
  EXPECT_EQ(channel->GetPortHandle(), handle);
  EXPECT_EQ(channel->m_nRxCount, 3);
  StartUnit(Echoes());
  EXPECT_EQ(Exchange(0x30, {}, 2000), 0);
}

TEST_F(ChannelTest, OpenOfAMissingDevicePassesOnThePortsOwnText) {
  // The number is valid and mapped, but its target does not exist, so the failure comes from the
  // port and its text is appended to the channel's own prefix.
  ASSERT_TRUE(ports.Link(9, ports.Dir() + "/no-such-device"));
  EXPECT_EQ(channel->Open(9, kBaud, kQueue, 0, 0), 0);
  std::string portText = channel->m_port.GetErrorText();
  EXPECT_FALSE(portText.empty());
  EXPECT_EQ(Text(), "初始化读卡器设备时，打开串口通讯设备错误，错误：" + portText);
  EXPECT_FALSE(channel->IsOpen());
}

// The request carries code 0x31 while the unit answers with 0x70, the answer code for 0x30. The
// result is still 0: the wait ends on a well-formed frame and does not compare its code with the
// request's.
TEST_F(ChannelTest, OpensCom7ThroughThePortMapAndGetsTheAnswer) {
  ASSERT_EQ(OpenPolling(), 1) << Text();
  StartUnit(Sends({{0, RawUnit::Answer(0x30, {0x12, 0x34})}}));
  const Bytes payload{0x00, 0x40, 0x00, 0x08};
  ASSERT_EQ(Exchange(0x31, payload, 2000), 0);
  EXPECT_EQ(channel->m_byAnsCode, 0x70);
  EXPECT_EQ(Bytes(channel->m_byAnsData, channel->m_byAnsData + channel->m_byAnsLen), (Bytes{0x12, 0x34}));
  std::vector<Bytes> requests = unit->Frames();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], Bytes(channel->m_byTxBuf, channel->m_byTxBuf + channel->m_nTxLen));
}

TEST_F(ChannelTest, SendAndWaitRefusesBadArguments) {
  ASSERT_EQ(OpenPolling(), 1) << Text();
  struct Case {
    const char* name;
    const BYTE* data;
    uint16_t length;
    int32_t timeoutMs;
  };
  const Case cases[] = {{"null data", nullptr, 6, 100},
                        {"length 0", kWakeBytes.data(), 0, 100},
                        {"timeout 0", kWakeBytes.data(), 6, 0},
                        {"negative timeout", kWakeBytes.data(), 6, -5}};
  for (const Case& c : cases) {
    for (BYTE wait : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (wait ? ", waiting" : ", not waiting"));
      // Cleared before each call, so that a text left by the previous case cannot satisfy the
      // check.
      channel->m_szError[0] = '\0';
      EXPECT_EQ(channel->SendAndWait(c.data, c.length, wait, c.timeoutMs), -1);
      EXPECT_EQ(Text(), "发送数据时，参数不正确。");
    }
  }
  // The line keeps order: whatever a refused call wrote would come first.
  ASSERT_EQ(channel->SendAndWait(kWakeBytes.data(), 6, 0, 100), 0);
  EXPECT_EQ(pty.Receive(6), kWakeBytes) << "a refused call wrote to the line";
}

// A send that does not wait keeps what was received before; a waiting one drops it, as
// AnswerOfAnEarlierExchangeDoesNotSatisfyANewWait shows.
TEST_F(ChannelTest, SendWithoutWaitingWritesEverythingAndLeavesTheBufferAlone) {
  ASSERT_EQ(OpenPolling(), 1) << Text();
  Hold({0xAA, 0x02, 0x70});
  EXPECT_EQ(channel->SendAndWait(kWakeBytes.data(), 6, 0, 100), 0);
  EXPECT_EQ(pty.Receive(6), kWakeBytes);
  EXPECT_EQ(channel->m_nRxCount, 3);
  EXPECT_EQ(Bytes(channel->m_byRxBuf, channel->m_byRxBuf + 3), (Bytes{0xAA, 0x02, 0x70}));
}

TEST_F(ChannelTest, PollingResultsFollowWhatTheUnitSends) {
  struct Case {
    const char* name;
    std::vector<RawReply> pieces;
    int32_t timeoutMs;
    int32_t result;
    int64_t lastsMs;  // at least, less the clock's grain
    int64_t below;
  };
  // The results tell the failures apart: -7 when nothing came, -8 when bytes came but no frame, -4
  // for a damaged frame. In AA 02 70 00 70 the length 2 counts the code 70 and one data byte 00;
  // the damaged row differs only in its last byte, 71. Its timeout of 5000 ms against a bound of
  // 2500 shows that polling gives up at once instead of waiting for a better frame.
  const Case cases[] = {
      {"silent unit", {}, 150, -7, 150, 2000},
      {"bytes without a start byte", {{0, {0x11, 0x22, 0x33, 0x44}}}, 150, -8, 150, 2000},
      {"damaged frame ends the wait at once", {{0, {0xAA, 0x02, 0x70, 0x00, 0x71}}}, 5000, -4, 0, 2500},
      {"answer in two pieces 20 ms apart", {{0, {0xAA, 0x02, 0x70}}, {20, {0x00, 0x70}}}, 100, 0, 20, 2000},
      {"answer behind noise", {{0, {0x11, 0x22, 0xAA, 0x02, 0x70, 0x00, 0x70}}}, 2000, 0, 0, 1500},
  };
  ASSERT_EQ(OpenPolling(), 1) << Text();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartUnit(Sends(c.pieces));
    auto start = Clock::now();
    int32_t result = Exchange(0x30, {}, c.timeoutMs);
    int64_t elapsed = MsSince(start);
    EXPECT_EQ(result, c.result);
    EXPECT_GE(elapsed, AtLeastMs(c.lastsMs));
    EXPECT_LT(elapsed, c.below);
    if (c.result == 0) {
      EXPECT_EQ(channel->m_byAnsCode, 0x70);
      EXPECT_EQ(channel->m_byAnsLen, 1);
    }
    // The unit stops before the drain, so nothing new can arrive while leftovers of this case are
    // removed from the line.
    unit.reset();
    pty.Drain(20, 500);
  }
}

// The planted bytes are a complete, valid answer to this very request. Getting -7 and not 0 or -8
// shows they were dropped before the wait began.
TEST_F(ChannelTest, AnswerOfAnEarlierExchangeDoesNotSatisfyANewWait) {
  ASSERT_EQ(OpenPolling(), 1) << Text();
  Hold(RawUnit::Answer(0x30, {0x00}));
  StartUnit(Silent());
  EXPECT_EQ(Exchange(0x30, {}, 150), -7);
}

// Stray bytes are reported when the next exchange clears the buffer, so each case needs two
// requests. The unit sends its strays twice, but the expected list holds them once: those of the
// second answer have not been cleared yet when the recorder is read.
TEST_F(ChannelTest, TraceShowsOnlyBytesThatNoAnswerUsed) {
  struct Case {
    const char* name;
    std::vector<RawReply> pieces;  // the unit's answer to each of two requests
    ::Bytes discarded;
  };
  const ::Bytes answer = RawUnit::Answer(0x30, {0x00});
  ::Bytes noisy{0x11, 0x22};
  noisy.insert(noisy.end(), answer.begin(), answer.end());
  ::Bytes trailing = answer;
  trailing.insert(trailing.end(), {0x33, 0x44});
  const Case cases[] = {
      {"clean answers", {{0, answer}}, {}},
      {"noise before the answer", {{0, noisy}}, {0x11, 0x22}},
      {"stray bytes after the answer", {{0, trailing}}, {0x33, 0x44}},
  };
  ASSERT_EQ(OpenPolling(), 1) << Text();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartUnit(Sends(c.pieces));
    RecordingSink recorder;
    ASSERT_EQ(Exchange(0x30, {}, 2000), 0);
    // Stray bytes of the same write are all in before the next request.
    const auto whole = static_cast<int32_t>(c.pieces[0].bytes.size());
    // The count includes the answer already used, which stays in the buffer after a polling
    // exchange. Without this wait, strays still on their way could miss the clearing done by the
    // second request.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return channel->ReadOnce(64) >= 0 && channel->m_nRxCount >= whole; }, 2000))
        << channel->m_nRxCount;
    ASSERT_EQ(Exchange(0x30, {}, 2000), 0);
    EXPECT_EQ(recorder.Discarded(), c.discarded);
    unit.reset();
    // Emptied by hand, so that the next case's first request finds nothing to report as discarded.
    channel->m_nRxCount = 0;
    pty.Drain(20, 500);
  }
}

TEST_F(ChannelTest, ReadCountWaitsForTheWantedBytes) {
  ASSERT_EQ(OpenPolling(), 1) << Text();
  EXPECT_EQ(channel->ReadCount(2049, 100), -1);
  EXPECT_EQ(channel->ReadCount(-1, 100), -1);
  EXPECT_EQ(channel->ReadCount(4, -1), -1);

  auto start = Clock::now();
  // Asking for zero bytes is allowed but never satisfied: the call lasts its full timeout and
  // returns -7.
  EXPECT_EQ(channel->ReadCount(0, 60), -7);
  EXPECT_GE(MsSince(start), AtLeastMs(60));

  // Four bytes, a pause of 40 ms, then six: the call has to keep collecting across the gap until
  // it has ten.
  std::thread device([this] {
    pty.Send(Bytes{1, 2, 3, 4});
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    pty.Send(Bytes{5, 6, 7, 8, 9, 10});
  });
  EXPECT_EQ(channel->ReadCount(10, 3000), 0);
  device.join();
  EXPECT_EQ(Bytes(channel->m_byRxBuf, channel->m_byRxBuf + channel->m_nRxCount),
            (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  ASSERT_TRUE(pty.Send(Bytes{11, 12, 13}));
  // Three of ten bytes within 150 ms give -8. The ten from the call before do not count towards
  // the new total.
  EXPECT_EQ(channel->ReadCount(10, 150), -8);
}

TEST_F(ChannelTest, ReadOnceCountsAPieceThatDidNotFit) {
  constexpr int32_t kTwoBytesFree = 10240 - 2;  // the receive buffer holds 10240 bytes
  ASSERT_EQ(OpenPolling(), 1) << Text();
  EXPECT_EQ(channel->ReadOnce(2049), -1);
  EXPECT_EQ(channel->ReadOnce(-1), -1);
  // Leaves room for two bytes, so the piece of five sent next cannot be stored.
  channel->m_nRxCount = kRxBufSize - 2;
  ASSERT_TRUE(pty.Send(Bytes{1, 2, 3, 4, 5}));
  int32_t total = 0;
  auto start = Clock::now();
  // Reads may return 0 until the bytes have crossed the pseudo-terminal, hence the loop with its
  // own limit. The sum counts bytes taken from the port, not bytes stored: it reaches 5 while the
  // buffer's count stays at 10238.
  while (total < 5 && MsSince(start) < 3000) {
    int32_t got = channel->ReadOnce(2048);
    ASSERT_GE(got, 0);
    total += got;
    if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(total, 5);
  EXPECT_EQ(channel->m_nRxCount, kTwoBytesFree);
}

// A request for nothing still reaches the port, so a closed one is noticed: 0 when open, -1 with
// the port's own text when not.
TEST_F(ChannelTest, ReadOnceOfZeroBytesReportsWhatThePortSays) {
  struct Case {
    const char* name;
    bool open;
    int32_t result;
    const char* portText;
  };
  const Case cases[] = {{"open port, nothing asked", true, 0, ""},
                        {"closed port", false, -1, "往串口设备读数据时，串口设备还没有打开。"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.open) {
      ASSERT_EQ(OpenPolling(), 1) << Text();
    }
    EXPECT_EQ(channel->ReadOnce(0), c.result);
    EXPECT_EQ(channel->m_nRxCount, 0);
    EXPECT_STREQ(channel->m_port.GetErrorText(), c.portText);
    channel->Close();
  }
}

// Unlike SendAndWait, which refuses a timeout of 0, this call takes it as a single look at the
// line; only negative values are bad arguments.
TEST_F(ChannelTest, ReadUntilFrameWithTimeoutZeroMakesOnePass) {
  ASSERT_EQ(OpenPolling(), 1) << Text();
  EXPECT_EQ(channel->ReadUntilFrame(-1), -1);
  auto start = Clock::now();
  EXPECT_EQ(channel->ReadUntilFrame(0), -7);
  EXPECT_LT(MsSince(start), 1000);
}

// Closing wipes the bytes themselves as well as the count, even on a channel that was never
// opened.
TEST_F(ChannelTest, CloseOfAClosedChannelClearsTheBuffer) {
  Hold({1, 2, 3});
  channel->Close();
  EXPECT_EQ(channel->m_nRxCount, 0);
  EXPECT_EQ(Bytes(channel->m_byRxBuf, channel->m_byRxBuf + 3), (Bytes{0, 0, 0}));
}

TEST_F(ChannelTest, CloseReleasesThePortAndOpenCanFollow) {
  ASSERT_EQ(OpenPolling(), 1) << Text();
  channel->Close();
  EXPECT_FALSE(channel->IsOpen());
  EXPECT_EQ(channel->GetPortHandle(), INVALID_HANDLE_VALUE);
  ASSERT_EQ(OpenPolling(), 1) << Text();
  StartUnit(Echoes());
  EXPECT_EQ(Exchange(0x30, {0x05}, 2000), 0);
  EXPECT_EQ(channel->m_byAnsData[0], 0x05);
}

TEST_F(ChannelTest, WriteToAVanishedDeviceFails) {
  ASSERT_EQ(OpenPolling(), 1) << Text();
  // With the master side gone, the write to the slave fails. The result is -4, the same number a
  // damaged frame gives, so the text is checked too.
  pty.CloseMaster();
  EXPECT_EQ(Exchange(0x30, {}, 200), -4);
  EXPECT_EQ(Text(), "发送数据时，出现错误。");
}

TEST_F(ChannelTest, ThreadModeGivesEachExchangeItsOwnAnswer) {
  ASSERT_EQ(OpenWithThread(), 1) << Text();
  // The unit answers as soon as it has read a request.
  StartUnit(Echoes());
  // A different payload each round exposes an answer that belongs to the round before: the echo
  // would carry the old tag.
  for (BYTE tag : {0x01, 0x02, 0x03}) {
    SCOPED_TRACE(static_cast<int>(tag));
    ASSERT_EQ(Exchange(0x30, {tag}, 3000), 0) << Text();
    EXPECT_EQ(channel->m_byAnsCode, channel->m_byTxBuf[2] | 0x40);
    EXPECT_EQ(channel->m_byAnsLen, 1);
    EXPECT_EQ(channel->m_byAnsData[0], tag);
    // The receive thread shares this buffer and its count, so they are read under its lock. Here
    // the count falls back to 0 after an answer, whereas polling leaves the used frame in place.
    CAutoLock lock(&channel->m_rxLock);
    EXPECT_EQ(channel->m_nRxCount, 0);
  }
}

// The same kind of damaged frame that ends a polling wait with -4 is passed over here, and the
// wait goes on until the good answer arrives about 40 ms later.
TEST_F(ChannelTest, ThreadModeSkipsDamagedFramesAndNoise) {
  ASSERT_EQ(OpenWithThread(), 1) << Text();
  StartUnit(Sends({{0, {0xAA, 0x01, 0x30, 0x31}}, {20, {0x11, 0x22, 0x33}}, {20, RawUnit::Answer(0x30, {0x09})}}));
  ASSERT_EQ(Exchange(0x30, {}, 3000), 0) << Text();
  EXPECT_EQ(channel->m_byAnsCode, 0x70);
  EXPECT_EQ(channel->m_byAnsData[0], 0x09);
}

TEST_F(ChannelTest, ThreadModeTimesOutWithItsText) {
  ASSERT_EQ(OpenWithThread(), 1) << Text();
  StartUnit(Silent());
  auto start = Clock::now();
  EXPECT_EQ(Exchange(0x30, {}, 150), -7);
  EXPECT_GE(MsSince(start), AtLeastMs(150));
  EXPECT_EQ(Text(), "发送命令时，等待超时。");
  // The event exists only while a sender waits, so a timeout has to remove it as well; otherwise
  // the next sender would look like a second one.
  EXPECT_FALSE(channel->m_event.IsCreated());
}

TEST_F(ChannelTest, ThreadModeRefusesASecondSenderAndCloseWakesTheFirst) {
  ASSERT_EQ(OpenWithThread(), 1) << Text();
  StartUnit(Silent());
  // 99 is no result of SendAndWait, so a sender that never finished would show.
  std::atomic<int32_t> first{99};
  std::thread sender([this, &first] { first = Exchange(0x30, {}, 10000); });
  // Once the event exists, the first sender is known to be inside its exchange, and the next call
  // really meets a busy channel. It is refused with -3 although it does not ask to wait.
  ASSERT_TRUE(testsupport::WaitUntil([this] { return channel->m_event.IsCreated(); }, 3000));
  EXPECT_EQ(channel->SendAndWait(kWakeBytes.data(), 6, 0, 100), -3);
  EXPECT_EQ(Text(), "发送数据时，同时不能进行两个操作。");

  auto closing = Clock::now();
  channel->Close();
  // The receive thread is given its time to see the closed flag.
  EXPECT_GE(MsSince(closing), AtLeastMs(100));
  // The first sender had 10 s to wait; Close returns long before that, and the sender ends with -6
  // instead of the timeout's -7.
  EXPECT_LT(MsSince(closing), 2500);
  // Joined before the text is read, because the sender writes its own error text as it leaves.
  sender.join();
  EXPECT_EQ(first.load(), -6);
  EXPECT_EQ(Text(), "发送命令时，等待错误。");
  EXPECT_FALSE(channel->m_event.IsCreated());
}

// The same channel object changes mode: after Close, no trace of the thread mode may remain, or
// the sender would wait for a receive thread that is not running.
TEST_F(ChannelTest, PollingOpenAfterThreadModeCollectsAnswersItself) {
  ASSERT_EQ(OpenWithThread(), 1) << Text();
  channel->Close();
  ASSERT_EQ(OpenPolling(), 1) << Text();
  StartUnit(Echoes());
  EXPECT_EQ(Exchange(0x30, {0x07}, 2000), 0);
  EXPECT_EQ(channel->m_byAnsData[0], 0x07);
}
}  // namespace
