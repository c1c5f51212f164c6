// The bootloader command set, on the reader device channel.
#pragma once

#include <atomic>
#include <vector>

#include "link/lls.h"
#include "link/skt_comm.h"
#include "platform/win_types.h"
#include "protocol/link_health.h"

// Set by the command line's Ctrl-C handler while a single command or the
// link's opening runs: from then on every attempt ends at once, unsent, so
// that the command ends within one attempt's limit. A download is stopped
// through g_bRunning instead, at its next piece.
// It stays a process global (an atomic) rather than a value a command is
// given: the commands of flow check it at every attempt, and their
// signatures stay as every caller uses them, so nothing can be passed to them.
extern std::atomic<bool> g_bCommandAborted;

// Request codes of the bootloader.
constexpr BYTE kCmdEnterIap = 0x30;
constexpr BYTE kCmdErase = 0x31;
constexpr BYTE kCmdWrite = 0x32;
constexpr BYTE kCmdWriteFlash = 0x33;
constexpr BYTE kCmdExitIap = 0x35;
constexpr BYTE kCmdReadFlash = 0x36;

constexpr DWORD kImageStartAddr = 0x08004000;
constexpr DWORD kInfoRecordAddr = 0x08003000;
constexpr DWORD kFlashPageSize = 1024;
// The pages EraseImage asks for: the image's size in whole pages, plus one.
constexpr DWORD ImageErasePages(DWORD imageSize) { return imageSize / kFlashPageSize + 1; }
constexpr BYTE kMaxWriteData = 124;
constexpr int32_t kStageSize = 128;
// The erase request counts pages in one byte (size / page + 1): a bigger
// image would wrap the count and leave most of its pages unerased.
constexpr DWORD kMaxImageSize = 255 * kFlashPageSize - 1;

// Attempts, and the time one attempt waits for its answer, per command.
constexpr int kEnterAttempts = 5;
constexpr int kCommandAttempts = 3;
constexpr int32_t kEnterSerialLimitMs = 100;
constexpr int32_t kEnterTcpLimitMs = 200;
constexpr int32_t kWakeTcpPauseMs = 100;
constexpr int32_t kEraseSerialLimitMs = 1000;
constexpr int32_t kEraseTcpLimitMs = 1000;
constexpr int32_t kWriteSerialLimitMs = 50;
constexpr int32_t kWriteTcpLimitMs = 200;
constexpr int32_t kExitSerialLimitMs = 50;
constexpr int32_t kExitTcpLimitMs = 1000;
constexpr int32_t kReadSerialLimitMs = 50;
constexpr int32_t kReadTcpLimitMs = 200;
// One answer is received into the channel's buffer with at most this many bytes.
constexpr int32_t kTcpReceiveMax = 2048;
// The most answer latency that is learned and added to every wait.
constexpr int32_t kMostLatencyMs = 500;

// Raw bytes that wake the bootloader, sent ahead of the enter request.
constexpr BYTE kWakeSequence[6] = {0xFF, 0xFF, 0x03, 0xF0, 0xF3, 0xFF};

class flow : public CLls, public CSktComm {
 public:
  flow();
  ~flow();

  BYTE EnterIap();
  BYTE EraseImage();
  // The erase request for count pages from a page's address: a later round
  // erases only the pages it writes again.
  BYTE ErasePages(DWORD address, BYTE count);
  BYTE WriteChunk(DWORD address, const BYTE* data, BYTE length);
  BYTE WriteInfo();
  BYTE WriteFlash(DWORD address, const BYTE* data, BYTE length);
  BYTE ExitIap();
  BYTE ReadFlash(DWORD address, BYTE* buffer, BYTE count);

  DWORD m_nStartAddr;
  DWORD m_nImageSize;
  DWORD m_nPageSize;
  DWORD m_nInfoAddr;
  BYTE m_byStage[kStageSize];
  // What the links showed since the last ResetHealth (the download worker
  // resets it when it starts). Written by the thread running the commands.
  LinkHealth m_health;
  void ResetHealth() {
    m_health = LinkHealth();
    m_nSentCodes = 0;
    m_nTakenLen = 0;
    m_nLatencyMs = 0;
    m_bAppStarting = false;
    m_byEchoSeen = 0;
  }
  // The answer latency learned on this link (0: answers come in time), in
  // milliseconds; every wait adds it.
  int32_t AnswerLatencyMs() const { return m_nLatencyMs; }
  // Whether the answer taken last came alone: nothing was skipped ahead of
  // it in its attempt and no byte was held ahead of or behind it. A read's
  // bytes are trusted only then, since a stale answer of the same length
  // looks exactly like its own.
  bool LastAnswerAlone() const { return m_bAnswerAlone; }
  // Waits one write's limit on the link in use and drops what came
  // meanwhile, so that every late answer to an earlier request is gone.
  void SettleLine() { SettleLateAnswers(kWriteSerialLimitMs + m_nLatencyMs, kWriteTcpLimitMs + m_nLatencyMs); }
  // The same once the link has misbehaved; a clean link keeps its pace.
  void SettleLineIfUnclean() {
    if (m_health.Unclean()) SettleLine();
  }

 private:
  enum class Attempt { kAnswered, kNoAnswer, kLinkFailed };
  // Which answer a request is waiting for: its code, and for a read the
  // number of bytes asked for (-1: any length).
  struct Expect {
    BYTE code;
    int32_t length;
  };
  // When an attempt's request left, and the limits that run from then.
  struct AttemptClock {
    int32_t limitMs;
    DWORD sent;
    int32_t budgetMs;  // serial: the limit plus the request's time on the wire
    int32_t answerBytes;  // the expected answer frame's size, for its time on the wire
  };
  // One link's part in an attempt. send drops what is pending, sends the
  // frame in m_byTxBuf and waits for the first answer frame; receive waits
  // for the next one after an answer was skipped. Both return kParseOk once
  // an answer's fields are taken, else why not (a kParse*, kChannel*,
  // kSend*, kWait* or kSocket* result).
  struct AttemptLink {
    int32_t (flow::*send)(AttemptClock& clock);
    int32_t (flow::*receive)(const AttemptClock& clock);
    Attempt whenLinkFailed;  // the attempt's result when the link failed
  };
  // One send of the frame in m_byTxBuf and the wait for its answer on the
  // serial channel, on the application's socket, or on whichever link is up
  // now (serial first). Answers to other requests are skipped and the wait
  // goes on within the same limit. attempt counts from 1, for the trace.
  Attempt SerialAttempt(int32_t attempt, int32_t limitMs, Expect expect);
  Attempt TcpAttempt(int32_t attempt, int32_t limitMs, Expect expect);
  Attempt RunAttempt(const AttemptLink& link, int32_t attempt, int32_t limitMs, Expect expect);
  int32_t SerialSend(AttemptClock& clock);
  int32_t SerialReceive(const AttemptClock& clock);
  int32_t TcpSend(AttemptClock& clock);
  int32_t TcpReceive(const AttemptClock& clock);
  // Reads from the socket, appending, until an answer frame (good or
  // damaged) is held or the attempt's limit has passed; starts with a wait of leftMs.
  int32_t TcpReceiveFrame(const AttemptClock& clock, int32_t leftMs);
  Attempt SendFrameOnce(int32_t attempt, int32_t serialLimitMs, int32_t tcpLimitMs, Expect expect);
  // After an answer frame sits at the front of m_byRxBuf: true when it is the
  // one expected; otherwise removes it and counts it as a twin of the answer
  // taken last, an answer to a request never sent, or stale. *trouble is set
  // for the last two.
  bool TakeOrSkip(int32_t attempt, Expect expect, bool* trouble);
  // Builds the frame from m_byStage and runs the attempts; true once the
  // expected answer was taken (its status is not checked here).
  bool Transact(BYTE code, BYTE payloadLen, int32_t serialLimitMs, int32_t tcpLimitMs, Expect expect,
                DWORD address);
  bool TransactWithStatus(BYTE code, BYTE payloadLen, int32_t serialLimitMs, int32_t tcpLimitMs, DWORD address);
  // A write of data behind the address; wordsOnly refuses lengths that are
  // not a multiple of 4 (image pieces).
  BYTE WriteAt(BYTE code, DWORD address, const BYTE* data, BYTE length, bool wordsOnly);
  // After an answer that came only on a repeated attempt: the earlier
  // attempts may still be answered, just behind it. Waits one attempt's
  // limit on the link in use and drops what came meanwhile.
  void SettleLateAnswers(int32_t serialLimitMs, int32_t tcpLimitMs);
  // After the expected answer came at the given attempt: a repeated command
  // is noted and its late answers are let settle.
  // When every extra attempt's answer came as a twin, the repeat is no
  // trouble and the time the answer took is learned as the link's latency.
  void AfterAnswer(BYTE code, DWORD address, int32_t attempts, int32_t serialLimitMs, int32_t tcpLimitMs,
                   DWORD firstSent);
  // Milliseconds from firstSent to now less the frames' wire time, at most kMostLatencyMs.
  int32_t AnswerTookMs(DWORD firstSent) const;
  void NoteDropped(int32_t bytes);
  // Counts bytes dropped from a link: noise, twins of the answer taken last,
  // and the rest as dropped; nothing while the application starts.
  void NoteLeftovers(const std::vector<BYTE>& bytes);
  // Sets m_bAnswerAlone for the answer just taken and keeps its frame.
  void NoteTaken(bool troubleBefore);
  void NoteSent(BYTE code) { m_nSentCodes |= uint64_t{1} << (code & 0x3F); }
  bool WasSent(BYTE code) const { return ((m_nSentCodes >> (code & 0x3F)) & 1u) != 0; }

  bool m_bAnswerAlone = false;
  int32_t m_nLatencyMs = 0;
  uint64_t m_nSentCodes = 0;  // bit n: request code n went out since ResetHealth
  // The frame of the answer taken last, byte for byte: what a twin is.
  BYTE m_byTaken[kMaxPayload + 4] = {};
  int32_t m_nTakenLen = 0;
  // Set once the exit's answer was taken: what follows is the application
  // starting, until the bootloader answers again.
  bool m_bAppStarting = false;
  // Bit 0: an answer taken for a request with the sequence bit clear had it
  // clear too; bit 1: one for a request with it set had it set. Both: this
  // unit echoes the bit, so an answer with the other bit belongs to the
  // request before, however alike it looks.
  BYTE m_byEchoSeen = 0;
  uint32_t m_nTwinsAtTake = 0;  // twinAnswers just before the answer taken last
  bool EchoProven() const { return m_byEchoSeen == 3; }
};

// Whether an answer code belongs to a request code: the low six bits are the
// request code and bit 6 marks an answer; bit 7 is not looked at.
constexpr bool AnswerCodeMatches(BYTE answer, BYTE request) {
  return (answer & 0x3F) == request && (answer & 0x40) != 0;
}

// The process's one channel to the unit, shared by the window, the
// command-line tool and the download worker.
extern flow theFlow;
