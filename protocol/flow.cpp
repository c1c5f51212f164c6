#include "protocol/flow.h"

#include <cstring>
#include <string>
#include <vector>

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
bool flow::TakeOrSkip(int32_t attempt, Expect expect, bool* trouble) {
  const bool otherSeq = EchoProven() && ((m_byAnsCode ^ m_byTxBuf[2]) & kSeqBit) != 0;
  if (!otherSeq && AnswerCodeMatches(m_byAnsCode, expect.code) && (expect.length < 0 || m_byAnsLen == expect.length)) {
    return true;
  }
  int32_t start = 0;
  int32_t settled = 0;
  ScanAnswer(m_byRxBuf, m_nRxCount, &start, &settled);
  // Whatever FindAnswer skipped ahead of a start byte is noise.
  m_health.strayBytes += static_cast<uint32_t>(start);
  const int32_t size = settled - start;
  const bool twin = size == m_nTakenLen && std::memcmp(m_byRxBuf + start, m_byTaken, static_cast<size_t>(size)) == 0;
  if (twin) {
    ++m_health.twinAnswers;
    TraceNote("an answer came again, byte for byte the one taken last: skipped as its twin");
  } else if ((m_byAnsCode & 0x40) != 0 && !WasSent(m_byAnsCode)) {
    // No request of that code went out: one was changed on its way, and the
    // unit did something this download never asked for.
    ++m_health.foreignAnswers;
    *trouble = true;
    TraceNote("an answer to a request this download never sent: a request was changed on its way");
  } else {
    ++m_health.staleAnswers;
    *trouble = true;
  }
  Discard(settled);
  TraceAttempt(expect.code, attempt, TraceOutcome::kStale);
  return false;
}

int32_t flow::AnswerTookMs(DWORD firstSent) const {
  int32_t took = static_cast<int32_t>(MonotonicMs() - firstSent);
  // On the serial line the frames' own time on the wire is no latency.
  if (SerialUp()) took -= FrameWireMs(m_nTxLen, m_port.BaudRate()) + FrameWireMs(m_nTakenLen, m_port.BaudRate());
  if (took < 0) return 0;
  return took < kMostLatencyMs ? took : kMostLatencyMs;
}

void flow::AfterAnswer(BYTE code, DWORD address, int32_t attempts, int32_t serialLimitMs, int32_t tcpLimitMs,
                       DWORD firstSent) {
  // An erase's time is the unit's work, not the link's.
  const bool learns = code != kCmdErase;
  if (attempts == 1) {
    // Once the link showed latency, every answer keeps the figure up to date.
    const int32_t took = AnswerTookMs(firstSent);
    if (learns && m_nLatencyMs > 0 && took > m_nLatencyMs) m_nLatencyMs = took;
    return;
  }
  // The exit's answer is the exit's whichever attempt it answered; behind it
  // only the application talks, so there is nothing to settle.
  if (code == kCmdExitIap) return;
  const int32_t learned = AnswerTookMs(firstSent);
  const int32_t extra = learned > m_nLatencyMs ? learned : m_nLatencyMs;
  SettleLateAnswers(serialLimitMs + extra, tcpLimitMs + extra);
  if (m_health.twinAnswers - m_nTwinsAtTake >= static_cast<uint32_t>(attempts - 1)) {
    // Every attempt was answered, the first ones late: nothing is left on
    // the line that a later request could take for its own.
    if (learns && learned > m_nLatencyMs) {
      m_nLatencyMs = learned;
      TraceNote(("answers come late but all come: the waits now add " + std::to_string(learned) + " ms").c_str());
    }
    return;
  }
  m_health.NoteRepeated(code, address, attempts);
}

void flow::NoteTaken(bool troubleBefore) {
  int32_t start = 0;
  int32_t settled = 0;
  const int32_t held = m_nRxCount < 0 ? 0 : m_nRxCount > kRxBufSize ? kRxBufSize : m_nRxCount;
  ScanAnswer(m_byRxBuf, held, &start, &settled);
  const bool exitAnswer = AnswerCodeMatches(m_byAnsCode, kCmdExitIap);
  m_bAppStarting = false;
  if (((m_byAnsCode ^ m_byTxBuf[2]) & kSeqBit) == 0) m_byEchoSeen |= (m_byTxBuf[2] & kSeqBit) != 0 ? 2 : 1;
  m_nTakenLen = settled - start;
  std::memcpy(m_byTaken, m_byRxBuf + start, static_cast<size_t>(m_nTakenLen));
  // FindAnswer skips only bytes that are no start byte: noise.
  m_health.strayBytes += static_cast<uint32_t>(start);
  const std::vector<BYTE> behind(m_byRxBuf + settled, m_byRxBuf + held);
  Leftovers sorted;
  if (!exitAnswer) sorted = SortLeftovers(ByteSpan{behind.data(), static_cast<int32_t>(behind.size())},
                                          ByteSpan{m_byTaken, m_nTakenLen});
  m_health.strayBytes += static_cast<uint32_t>(sorted.stray);
  m_health.twinAnswers += static_cast<uint32_t>(sorted.twins);
  NoteDropped(sorted.other);
  m_bAppStarting = exitAnswer;
  m_bAnswerAlone = !troubleBefore && sorted.other == 0;
}

void flow::NoteLeftovers(const std::vector<BYTE>& bytes) {
  if (bytes.empty()) return;
  if (m_bAppStarting) {
    TraceNote("bytes after the exit's answer: the application starting");
    return;
  }
  const Leftovers sorted =
      SortLeftovers(ByteSpan{bytes.data(), static_cast<int32_t>(bytes.size())}, ByteSpan{m_byTaken, m_nTakenLen});
  m_health.strayBytes += static_cast<uint32_t>(sorted.stray);
  m_health.twinAnswers += static_cast<uint32_t>(sorted.twins);
  NoteDropped(sorted.other);
}

void flow::NoteDropped(int32_t bytes) {
  if (bytes > 0) m_health.droppedBytes += static_cast<uint32_t>(bytes);
}

flow::Attempt flow::RunAttempt(const AttemptLink& link, int32_t attempt, int32_t limitMs, Expect expect) {
  if (g_bCommandAborted.load()) return Attempt::kLinkFailed;
  // A status answer (one byte) unless a read names its length.
  const int32_t answerBytes = (expect.length < 0 ? 1 : expect.length) + 4;
  AttemptClock clock{limitMs, 0, limitMs, answerBytes};
  int32_t result = (this->*link.send)(clock);
  bool trouble = false;
  while (result == kParseOk && !TakeOrSkip(attempt, expect, &trouble)) {
    result = (this->*link.receive)(clock);
  }
  if (result == kParseOk) {
    // Twins of this answer are counted from here: those behind it and those the settle finds.
    m_nTwinsAtTake = m_health.twinAnswers;
    NoteTaken(trouble);
  }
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
  std::vector<BYTE> pending;
  CLls::DropPending(&pending);
  NoteLeftovers(pending);
  // The limit runs from the end of the send, which takes the frame's time
  // on the wire, and ends once the answer's own time on the wire has passed
  // too: a long read answer at a low baud rate is not late. The wait after a
  // skipped answer keeps the same end.
  const int32_t answerWireMs = FrameWireMs(clock.answerBytes, m_port.BaudRate());
  clock.sent = MonotonicMs();
  clock.budgetMs = clock.limitMs + answerWireMs + FrameWireMs(m_nTxLen, m_port.BaudRate());
  return SendAndWait(m_byTxBuf, static_cast<uint16_t>(m_nTxLen), 1, clock.limitMs + answerWireMs);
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
  std::vector<BYTE> pending;
  theApp.m_sock.DropPending(&pending);
  NoteLeftovers(pending);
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
  std::vector<BYTE> pending;
  if (SerialUp()) {
    SleepMs(serialLimitMs);
    CLls::DropPending(&pending);
  }
  if (TcpUp()) {
    SleepMs(tcpLimitMs);
    theApp.m_sock.DropPending(&pending);
  }
  NoteLeftovers(pending);
}

bool flow::Transact(BYTE code, BYTE payloadLen, int32_t serialLimitMs, int32_t tcpLimitMs, Expect expect,
                    DWORD address) {
  if (BuildFrame(code, m_byStage, payloadLen) == 0) return false;
  NoteSent(code);
  const DWORD firstSent = MonotonicMs();
  for (int attempt = 0; attempt < kCommandAttempts; ++attempt) {
    switch (SendFrameOnce(attempt + 1, serialLimitMs + m_nLatencyMs, tcpLimitMs + m_nLatencyMs, expect)) {
      case Attempt::kAnswered:
        AfterAnswer(code, address, attempt + 1, serialLimitMs, tcpLimitMs, firstSent);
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
  NoteSent(kCmdEnterIap);
  // Another unit may answer now (a single command after another link was
  // opened): whether it echoes the sequence bit is learned afresh.
  m_byEchoSeen = 0;
  std::vector<BYTE> pending;
  if (SerialUp()) {
    CLls::DropPending(&pending);
    NoteLeftovers(pending);
    if (SendAndWait(kWakeSequence, sizeof kWakeSequence, 0, kEnterSerialLimitMs) != kChannelOk) return 0;
    const DWORD firstSent = MonotonicMs();
    for (int attempt = 0; attempt < kEnterAttempts; ++attempt) {
      if (SerialAttempt(attempt + 1, kEnterSerialLimitMs + m_nLatencyMs, kEnter) == Attempt::kAnswered) {
        AfterAnswer(kCmdEnterIap, 0, attempt + 1, kEnterSerialLimitMs, kEnterTcpLimitMs, firstSent);
        return 1;
      }
    }
  }
  if (TcpUp()) {
    pending.clear();
    theApp.m_sock.DropPending(&pending);
    NoteLeftovers(pending);
    if (theApp.m_sock.Send(kWakeSequence, sizeof kWakeSequence) < 0) return 0;
    SleepMs(kWakeTcpPauseMs);
    const DWORD firstSent = MonotonicMs();
    for (int attempt = 0; attempt < kEnterAttempts; ++attempt) {
      const Attempt result = TcpAttempt(attempt + 1, kEnterTcpLimitMs + m_nLatencyMs, kEnter);
      if (result == Attempt::kLinkFailed) break;
      if (result == Attempt::kAnswered) {
        AfterAnswer(kCmdEnterIap, 0, attempt + 1, kEnterSerialLimitMs, kEnterTcpLimitMs, firstSent);
        return 1;
      }
    }
  }
  ++m_health.failedCommands;
  return 0;
}

BYTE flow::EraseImage() {
  if (m_nImageSize > kMaxImageSize) return 0;
  return ErasePages(m_nStartAddr, static_cast<BYTE>(ImageErasePages(m_nImageSize)));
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
