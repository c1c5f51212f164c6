#include "protocol/flow.h"

#include <cstring>

#include "app/globals.h"
#include "link/trace.h"
#include "util/pack.h"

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
TraceOutcome SerialOutcome(int32_t result) {
  switch (result) {
    case 0:
      return TraceOutcome::kAnswer;
    case -4:
      return TraceOutcome::kDamaged;
    case -7:
    case -8:
      return TraceOutcome::kTimeOut;
    default:
      return TraceOutcome::kLinkFailed;
  }
}
}  // namespace

flow::Attempt flow::SerialAttempt(int32_t attempt, int32_t limitMs) {
  CLls::DropPending();
  const int32_t result = SendAndWait(m_byTxBuf, static_cast<uint16_t>(m_nTxLen), 1, limitMs);
  TraceAttempt(m_byTxBuf[2] & 0x7F, attempt, SerialOutcome(result));
  return result == 0 ? Attempt::kAnswered : Attempt::kNoAnswer;
}

flow::Attempt flow::TcpAttempt(int32_t attempt, int32_t limitMs) {
  const BYTE code = m_byTxBuf[2] & 0x7F;
  theApp.m_sock.DropPending();
  if (theApp.m_sock.Send(m_byTxBuf, m_nTxLen) < 0) {
    TraceAttempt(code, attempt, TraceOutcome::kLinkFailed);
    return Attempt::kLinkFailed;
  }
  const int32_t got = theApp.m_sock.RecvTimeout(m_byRxBuf, kTcpReceiveMax, limitMs);
  if (got <= 0) {
    TraceAttempt(code, attempt, TraceOutcome::kTimeOut);
    return Attempt::kNoAnswer;
  }
  m_nRxCount = got;
  const int32_t parsed = ParseFrame();
  TraceAttempt(code, attempt,
               parsed == 0 ? TraceOutcome::kAnswer : parsed == -4 ? TraceOutcome::kDamaged : TraceOutcome::kTimeOut);
  return parsed == 0 ? Attempt::kAnswered : Attempt::kNoAnswer;
}

flow::Attempt flow::SendFrameOnce(int32_t attempt, int32_t serialLimitMs, int32_t tcpLimitMs) {
  if (SerialUp() && SerialAttempt(attempt, serialLimitMs) == Attempt::kAnswered) return Attempt::kAnswered;
  if (TcpUp()) return TcpAttempt(attempt, tcpLimitMs);
  return Attempt::kNoAnswer;
}

void flow::SettleLateAnswers(int32_t serialLimitMs, int32_t tcpLimitMs) {
  if (SerialUp()) {
    SleepMs(serialLimitMs);
    CLls::DropPending();
  }
  if (TcpUp()) {
    SleepMs(tcpLimitMs);
    theApp.m_sock.DropPending();
  }
}

bool flow::Transact(BYTE code, BYTE payloadLen, int32_t serialLimitMs, int32_t tcpLimitMs) {
  if (BuildFrame(code, m_byStage, payloadLen) == 0) return false;
  for (int attempt = 0; attempt < kCommandAttempts; ++attempt) {
    switch (SendFrameOnce(attempt + 1, serialLimitMs, tcpLimitMs)) {
      case Attempt::kAnswered:
        if (attempt > 0) SettleLateAnswers(serialLimitMs, tcpLimitMs);
        return true;
      case Attempt::kLinkFailed:
        return false;
      case Attempt::kNoAnswer:
        break;
    }
  }
  return false;
}

bool flow::TransactWithStatus(BYTE code, BYTE payloadLen, int32_t serialLimitMs, int32_t tcpLimitMs) {
  if (!Transact(code, payloadLen, serialLimitMs, tcpLimitMs)) return false;
  return AnswerCodeMatches(m_byAnsCode, code) && m_byAnsLen == 1 && m_byAnsData[0] == 0;
}

BYTE flow::EnterIap() {
  BuildFrame(kCmdEnterIap, m_byStage, 0);
  if (SerialUp()) {
    CLls::DropPending();
    if (SendAndWait(kWakeSequence, sizeof kWakeSequence, 0, kEnterSerialLimitMs) != 0) return 0;
    for (int attempt = 0; attempt < kEnterAttempts; ++attempt) {
      if (SerialAttempt(attempt + 1, kEnterSerialLimitMs) == Attempt::kAnswered && AnswerCodeMatches(m_byAnsCode, kCmdEnterIap)) {
        if (attempt > 0) SettleLateAnswers(kEnterSerialLimitMs, kEnterTcpLimitMs);
        return 1;
      }
    }
  }
  if (TcpUp()) {
    theApp.m_sock.DropPending();
    if (theApp.m_sock.Send(kWakeSequence, sizeof kWakeSequence) < 0) return 0;
    SleepMs(kWakeTcpPauseMs);
    for (int attempt = 0; attempt < kEnterAttempts; ++attempt) {
      const Attempt result = TcpAttempt(attempt + 1, kEnterTcpLimitMs);
      if (result == Attempt::kLinkFailed) return 0;
      if (result == Attempt::kAnswered && AnswerCodeMatches(m_byAnsCode, kCmdEnterIap)) {
        if (attempt > 0) SettleLateAnswers(kEnterSerialLimitMs, kEnterTcpLimitMs);
        return 1;
      }
    }
  }
  return 0;
}

BYTE flow::EraseImage() {
  if (m_nImageSize > kMaxImageSize) return 0;
  StoreLE(m_byStage, m_nStartAddr, 4);
  m_byStage[4] = static_cast<BYTE>(m_nImageSize / m_nPageSize + 1);
  return TransactWithStatus(kCmdErase, 5, kEraseSerialLimitMs, kEraseTcpLimitMs) ? 1 : 0;
}

BYTE flow::WriteAt(BYTE code, DWORD address, const BYTE* data, BYTE length, bool wordsOnly) {
  StoreLE(m_byStage, address, 4);
  if ((wordsOnly && length % 4 != 0) || length > kMaxWriteData) return 0;
  if (length > 0) std::memcpy(m_byStage + 4, data, length);
  const BYTE payloadLen = static_cast<BYTE>(length + 4);
  return TransactWithStatus(code, payloadLen, kWriteSerialLimitMs, kWriteTcpLimitMs) ? 1 : 0;
}

BYTE flow::WriteChunk(DWORD address, const BYTE* data, BYTE length) {
  return WriteAt(kCmdWrite, address, data, length, true);
}

BYTE flow::WriteInfo() {
  StoreLE(m_byStage, m_nInfoAddr, 4);
  StoreLE(m_byStage + 4, m_nStartAddr, 4);
  StoreLE(m_byStage + 8, m_nImageSize, 4);
  return TransactWithStatus(kCmdWrite, 12, kWriteSerialLimitMs, kWriteTcpLimitMs) ? 1 : 0;
}

BYTE flow::WriteFlash(DWORD address, const BYTE* data, BYTE length) {
  return WriteAt(kCmdWriteFlash, address, data, length, false);
}

BYTE flow::ExitIap() {
  if (!Transact(kCmdExitIap, 0, kExitSerialLimitMs, kExitTcpLimitMs)) return 0;
  return AnswerCodeMatches(m_byAnsCode, kCmdExitIap) ? 1 : 0;
}

BYTE flow::ReadFlash(DWORD address, BYTE* buffer, BYTE count) {
  if (buffer == nullptr && count > 0) return 0;
  StoreLE(m_byStage, address, 4);
  m_byStage[4] = count;
  if (!Transact(kCmdReadFlash, 5, kReadSerialLimitMs, kReadTcpLimitMs)) return 0;
  if (!AnswerCodeMatches(m_byAnsCode, kCmdReadFlash) || m_byAnsLen != count) return 0;
  if (count > 0) std::memcpy(buffer, m_byAnsData, count);
  return 1;
}
