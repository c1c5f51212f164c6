#include "protocol/flow.h"

#include <cstring>

#include "codec/frame_codec.h"
#include "link/link_results.h"
#include "link/trace.h"
#include "state/globals.h"
#include "util/pack.h"

flow theFlow;
std::atomic<bool> g_bCommandAborted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "written from a signal handler");

namespace {
bool SerialUp() { return theApp.m_bComOpen.load() == 1; }
bool TcpUp() { return theApp.m_bNetConnected.load() == 1; }
}  // namespace

flow::flow() : CLls(), CSktComm(), m_nStartAddr(0), m_nImageSize(0), m_nPageSize(kFlashPageSize),
               m_nInfoAddr(kInfoRecordAddr), m_byStage{} {}

flow::~flow() {
  CLls::Close();
  CSktComm::Close();
}

namespace {
constexpr int64_t kBitsPerByte = 10;  // start, 8 data, stop

// Milliseconds that count bytes take on the wire at the baud rate, rounded up.
int32_t FrameWireMs(int32_t count, int32_t baudRate) {
  if (baudRate <= 0 || count <= 0) return 0;
  return static_cast<int32_t>((int64_t{count} * kBitsPerByte * 1000 + baudRate - 1) / baudRate);
}

// What an attempt's last result shows in the trace. kSendWriteFailed shares
// kParseDamaged's value and so shows as a damaged answer.
TraceOutcome AttemptOutcome(int32_t result) {
  switch (result) {
    case kParseOk:
      return TraceOutcome::kAnswer;
    case kParseDamaged:
      return TraceOutcome::kDamaged;
    case kWaitTimedOut:
    case kWaitUnfinished:
      return TraceOutcome::kTimeOut;
    default:
      return TraceOutcome::kLinkFailed;
  }
}

// Whether more bytes may still complete the answer that a parse found missing.
bool AwaitsMore(int32_t parsed) { return parsed != kParseOk && parsed != kParseDamaged; }
}  // namespace

// The waits below rest on one property of both links: they keep byte order
// (a TCP stream, a serial line). An answer that provably belongs to this
// request therefore has every older answer ahead of it, and none can follow.
bool flow::TakeOrSkip(int32_t attempt, Expect expect) {
  if (AnswerCodeMatches(m_byAnsCode, expect.code) && (expect.length < 0 || m_byAnsLen == expect.length)) {
    return true;
  }
  int32_t start = 0;
  int32_t settled = 0;
  ScanAnswer(m_byRxBuf, m_nRxCount, &start, &settled);
  Discard(settled);
  ++m_health.staleAnswers;
  TraceAttempt(expect.code, attempt, TraceOutcome::kStale);
  return false;
}

void flow::AfterAnswer(BYTE code, DWORD address, int32_t attempts, int32_t serialLimitMs, int32_t tcpLimitMs) {
  if (attempts == 1) return;
  m_health.NoteRepeated(code, address, attempts);
  SettleLateAnswers(serialLimitMs, tcpLimitMs);
}

void flow::NoteTaken(bool skippedBefore) {
  const int32_t unused = UnusedBytes();
  NoteDropped(unused);
  m_bAnswerAlone = !skippedBefore && unused == 0;
}

void flow::NoteDropped(int32_t bytes) {
  if (bytes > 0) m_health.droppedBytes += static_cast<uint32_t>(bytes);
}

flow::Attempt flow::RunAttempt(const AttemptLink& link, int32_t attempt, int32_t limitMs, Expect expect) {
  if (g_bCommandAborted.load()) return Attempt::kLinkFailed;
  AttemptClock clock{limitMs, 0, limitMs};
  int32_t result = (this->*link.send)(clock);
  bool skipped = false;
  while (result == kParseOk && !TakeOrSkip(attempt, expect)) {
    skipped = true;
    result = (this->*link.receive)(clock);
  }
  if (result == kParseOk) NoteTaken(skipped);
  if (result == kParseDamaged) ++m_health.damagedAnswers;
  const TraceOutcome outcome = AttemptOutcome(result);
  TraceAttempt(expect.code, attempt, outcome);
  if (result == kParseOk) return Attempt::kAnswered;
  return outcome == TraceOutcome::kLinkFailed ? link.whenLinkFailed : Attempt::kNoAnswer;
}

flow::Attempt flow::SerialAttempt(int32_t attempt, int32_t limitMs, Expect expect) {
  // A serial attempt that could not send leaves the next attempt (and the
  // TCP link) to try.
  static constexpr AttemptLink kSerial{&flow::SerialSend, &flow::SerialReceive, Attempt::kNoAnswer};
  return RunAttempt(kSerial, attempt, limitMs, expect);
}

flow::Attempt flow::TcpAttempt(int32_t attempt, int32_t limitMs, Expect expect) {
  static constexpr AttemptLink kTcp{&flow::TcpSend, &flow::TcpReceive, Attempt::kLinkFailed};
  return RunAttempt(kTcp, attempt, limitMs, expect);
}

int32_t flow::SerialSend(AttemptClock& clock) {
  NoteDropped(CLls::DropPending());
  // The limit runs from the end of the send, which takes the frame's time
  // on the wire: the wait after a skipped answer keeps the same end.
  clock.sent = MonotonicMs();
  clock.budgetMs = clock.limitMs + FrameWireMs(m_nTxLen, m_port.BaudRate());
  return SendAndWait(m_byTxBuf, static_cast<uint16_t>(m_nTxLen), 1, clock.limitMs);
}

int32_t flow::SerialReceive(const AttemptClock& clock) {
  // The receive thread (never started by the window or the tool) takes
  // answers itself; there a skipped answer simply uses up the attempt.
  const int32_t left = m_bThreadStarted == 1 ? 0 : MsLeft(clock.sent, clock.budgetMs);
  if (left == 0) return kWaitTimedOut;
  const int32_t parsed = ParseFrame();
  if (!AwaitsMore(parsed)) return parsed;
  const int32_t read = ReadUntilFrame(left);
  return read < 0 ? read : kParseOk;
}

int32_t flow::TcpSend(AttemptClock& clock) {
  NoteDropped(theApp.m_sock.DropPending());
  if (theApp.m_sock.Send(m_byTxBuf, m_nTxLen) < 0) return kSocketFailed;
  clock.sent = MonotonicMs();
  m_nRxCount = 0;
  return TcpReceiveFrame(clock, clock.limitMs);
}

int32_t flow::TcpReceive(const AttemptClock& clock) {
  // After a skipped answer the rest of an arrival may be the start of the
  // expected one: what comes next is appended to it.
  const int32_t parsed = ParseFrame();
  return AwaitsMore(parsed) ? TcpReceiveFrame(clock, MsLeft(clock.sent, clock.limitMs)) : parsed;
}

int32_t flow::TcpReceiveFrame(const AttemptClock& clock, int32_t leftMs) {
  for (int32_t left = leftMs; left > 0; left = MsLeft(clock.sent, clock.limitMs)) {
    const int32_t room = kRxBufSize - m_nRxCount < kTcpReceiveMax ? kRxBufSize - m_nRxCount : kTcpReceiveMax;
    const int32_t got = theApp.m_sock.RecvTimeout(m_byRxBuf + m_nRxCount, room, left);
    if (got <= 0) break;
    m_nRxCount += got;
    const int32_t parsed = ParseFrame();
    if (!AwaitsMore(parsed)) return parsed;
  }
  return kWaitTimedOut;
}

flow::Attempt flow::SendFrameOnce(int32_t attempt, int32_t serialLimitMs, int32_t tcpLimitMs, Expect expect) {
  if (SerialUp() && SerialAttempt(attempt, serialLimitMs, expect) == Attempt::kAnswered) return Attempt::kAnswered;
  if (TcpUp()) return TcpAttempt(attempt, tcpLimitMs, expect);
  return Attempt::kNoAnswer;
}

void flow::SettleLateAnswers(int32_t serialLimitMs, int32_t tcpLimitMs) {
  if (SerialUp()) {
    SleepMs(serialLimitMs);
    NoteDropped(CLls::DropPending());
  }
  if (TcpUp()) {
    SleepMs(tcpLimitMs);
    NoteDropped(theApp.m_sock.DropPending());
  }
}

bool flow::Transact(BYTE code, BYTE payloadLen, int32_t serialLimitMs, int32_t tcpLimitMs, Expect expect,
                    DWORD address) {
  if (BuildFrame(code, m_byStage, payloadLen) == 0) return false;
  for (int attempt = 0; attempt < kCommandAttempts; ++attempt) {
    switch (SendFrameOnce(attempt + 1, serialLimitMs, tcpLimitMs, expect)) {
      case Attempt::kAnswered:
        AfterAnswer(code, address, attempt + 1, serialLimitMs, tcpLimitMs);
        return true;
      case Attempt::kLinkFailed:
        ++m_health.failedCommands;
        return false;
      case Attempt::kNoAnswer:
        break;
    }
  }
  ++m_health.failedCommands;
  return false;
}

bool flow::TransactWithStatus(BYTE code, BYTE payloadLen, int32_t serialLimitMs, int32_t tcpLimitMs, DWORD address) {
  if (!Transact(code, payloadLen, serialLimitMs, tcpLimitMs, Expect{code, -1}, address)) return false;
  return m_byAnsLen == 1 && m_byAnsData[0] == 0;
}

BYTE flow::EnterIap() {
  constexpr Expect kEnter{kCmdEnterIap, -1};
  BuildFrame(kCmdEnterIap, m_byStage, 0);
  if (SerialUp()) {
    NoteDropped(CLls::DropPending());
    if (SendAndWait(kWakeSequence, sizeof kWakeSequence, 0, kEnterSerialLimitMs) != kChannelOk) return 0;
    for (int attempt = 0; attempt < kEnterAttempts; ++attempt) {
      if (SerialAttempt(attempt + 1, kEnterSerialLimitMs, kEnter) == Attempt::kAnswered) {
        AfterAnswer(kCmdEnterIap, 0, attempt + 1, kEnterSerialLimitMs, kEnterTcpLimitMs);
        return 1;
      }
    }
  }
  if (TcpUp()) {
    NoteDropped(theApp.m_sock.DropPending());
    if (theApp.m_sock.Send(kWakeSequence, sizeof kWakeSequence) < 0) return 0;
    SleepMs(kWakeTcpPauseMs);
    for (int attempt = 0; attempt < kEnterAttempts; ++attempt) {
      const Attempt result = TcpAttempt(attempt + 1, kEnterTcpLimitMs, kEnter);
      if (result == Attempt::kLinkFailed) break;
      if (result == Attempt::kAnswered) {
        AfterAnswer(kCmdEnterIap, 0, attempt + 1, kEnterSerialLimitMs, kEnterTcpLimitMs);
        return 1;
      }
    }
  }
  ++m_health.failedCommands;
  return 0;
}

BYTE flow::EraseImage() {
  if (m_nImageSize > kMaxImageSize) return 0;
  return ErasePages(m_nStartAddr, static_cast<BYTE>(m_nImageSize / m_nPageSize + 1));
}

BYTE flow::ErasePages(DWORD address, BYTE count) {
  StoreLE(m_byStage, address, 4);
  m_byStage[4] = count;
  return TransactWithStatus(kCmdErase, 5, kEraseSerialLimitMs, kEraseTcpLimitMs, address) ? 1 : 0;
}

BYTE flow::WriteAt(BYTE code, DWORD address, const BYTE* data, BYTE length, bool wordsOnly) {
  StoreLE(m_byStage, address, 4);
  if ((wordsOnly && length % 4 != 0) || length > kMaxWriteData) return 0;
  if (data == nullptr && length > 0) return 0;
  if (length > 0) std::memcpy(m_byStage + 4, data, length);
  const BYTE payloadLen = static_cast<BYTE>(length + 4);
  return TransactWithStatus(code, payloadLen, kWriteSerialLimitMs, kWriteTcpLimitMs, address) ? 1 : 0;
}

BYTE flow::WriteChunk(DWORD address, const BYTE* data, BYTE length) {
  return WriteAt(kCmdWrite, address, data, length, true);
}

BYTE flow::WriteInfo() {
  StoreLE(m_byStage, m_nInfoAddr, 4);
  StoreLE(m_byStage + 4, m_nStartAddr, 4);
  StoreLE(m_byStage + 8, m_nImageSize, 4);
  return TransactWithStatus(kCmdWrite, 12, kWriteSerialLimitMs, kWriteTcpLimitMs, m_nInfoAddr) ? 1 : 0;
}

BYTE flow::WriteFlash(DWORD address, const BYTE* data, BYTE length) {
  return WriteAt(kCmdWriteFlash, address, data, length, false);
}

BYTE flow::ExitIap() {
  return Transact(kCmdExitIap, 0, kExitSerialLimitMs, kExitTcpLimitMs, Expect{kCmdExitIap, -1}, 0) ? 1 : 0;
}

BYTE flow::ReadFlash(DWORD address, BYTE* buffer, BYTE count) {
  if (buffer == nullptr && count > 0) return 0;
  StoreLE(m_byStage, address, 4);
  m_byStage[4] = count;
  // The length binds a read's answer to its request: an answer of another
  // length is an earlier read's, skipped while the wait goes on.
  if (!Transact(kCmdReadFlash, 5, kReadSerialLimitMs, kReadTcpLimitMs, Expect{kCmdReadFlash, count}, address)) {
    return 0;
  }
  if (count > 0) std::memcpy(buffer, m_byAnsData, count);
  return 1;
}
