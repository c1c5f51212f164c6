// The serial channel to the reader device: owns the port, holds the frame
// buffers and answer fields, writes requests and collects answers.
#pragma once

#include <atomic>
#include <vector>

#include "codec/frame_codec.h"
#include "link/com_port.h"
#include "link/link_results.h"
#include "link/sync.h"
#include "platform/win_types.h"

// Buffer sizes of the channel.
constexpr int32_t kTxBufSize = 1024;
constexpr int32_t kRxBufSize = 10240;
constexpr int32_t kAnsDataSize = 128;

class CLls {
 public:
  CLls();
  ~CLls();  // not virtual: no one deletes through a base pointer
  CLls(const CLls&) = delete;
  CLls& operator=(const CLls&) = delete;

  // Virtual operations, in slot order.
  virtual BYTE Open(int32_t port, int32_t baudRate, int32_t queueSize, BYTE startThread, BYTE notify);
  virtual BYTE Reopen();
  virtual int32_t SendAndWait(const BYTE* data, uint16_t length, BYTE wait, int32_t timeoutMs);
  virtual int32_t ReadOnce(int32_t most);
  virtual int32_t ReadUntilFrame(int32_t timeoutMs);
  virtual int32_t ReadCount(int32_t wanted, int32_t timeoutMs);
  // Builds the request into m_byTxBuf with the next sequence bit; the
  // frame's length, or 0 when the codec refuses the payload.
  virtual int32_t BuildFrame(BYTE code, const BYTE* payload, BYTE length);
  // Takes the first answer in m_byRxBuf into the answer fields (kParseOk) or
  // leaves them as they are; the buffer is not changed.
  virtual int32_t ParseFrame();

  // As Open, but the device named by its path (on POSIX, /dev/ttyUSB0):
  // no port map is needed, and a reopen reaches the same device.
  BYTE OpenDevice(const char* device, int32_t baudRate, int32_t queueSize, BYTE startThread, BYTE notify);
  void Close();
  // The highest port Open takes: the window's COM50 until the command line
  // widens it.
  void SetLastPort(int32_t last) { m_port.SetLastPort(last); }
  void Discard(int32_t count);
  // Reads and drops what is waiting on the port (a bounded number of reads),
  // so that a late answer to an earlier request cannot pass for the next one.
  // Returns the number of bytes dropped; kept (may be null) gets them.
  int32_t DropPending(std::vector<BYTE>* kept = nullptr);
  // Held bytes that the answer taken from the buffer did not use: stray
  // bytes ahead of it and whatever came behind it (all of them when no
  // answer is there).
  int32_t UnusedBytes() const;
  HANDLE GetPortHandle() const { return m_port.GetHandle(); }
  const char* GetErrorText() const { return m_szError; }
  bool IsOpen() const { return m_bOpened == 1; }
  static DWORD ReceiveThread(LPVOID channel);

  // Appends a received piece by the all-or-nothing rule (takes the receive lock).
  void AppendReceived(const BYTE* piece, int32_t count);

  // FindAnswer over bytes[0..count-1]: returns its result (one of kParse*)
  // and stores its start and settled counts.
  static int32_t ScanAnswer(const BYTE* bytes, int32_t count, int32_t* start, int32_t* settled);

  CWaitEvent m_event;
  CComPort m_port;
  CLock m_portLock;
  std::atomic<BYTE> m_bOpened;  // polled by the receive thread
  BYTE m_bNotify;
  int32_t m_nTxLen;
  BYTE m_byTxBuf[kTxBufSize];
  BYTE m_bySeq;
  BYTE m_byRxBuf[kRxBufSize];
  int32_t m_nRxCount;
  BYTE m_byAnsData[kAnsDataSize];
  BYTE m_byAnsCode;
  BYTE m_byAnsLen;
  CLock m_rxLock;
  std::atomic<BYTE> m_bThreadStarted;  // read by senders on other threads
  char m_szError[1024];

 private:
  // The rest of Open and OpenDevice once the port's own open has run.
  BYTE Opened(bool portOpened, BYTE startThread, BYTE notify);
  // One port read into a stack buffer, appended under the receive lock; the
  // read waits in the driver up to waitMs for the first byte (0: at once).
  int32_t ReadAndAppend(int32_t most, int32_t waitMs = 0);
  // ReadAndAppend with a wait; a pass that brings nothing lasts the whole waitMs.
  int32_t AwaitAndRead(int32_t waitMs, int32_t most);
  // Traces the held bytes that the last answer taken did not use.
  void TraceUnusedBytes();
  // The held count; the bytes the answer at the front did not use are
  // [0, *aheadEnd) and [*behindStart, held), all of them when none was taken.
  int32_t UnusedSpans(int32_t* aheadEnd, int32_t* behindStart) const;
  // One write, and after a short or failed one a second on the reopened port.
  bool WriteWhole(const BYTE* data, uint16_t length);
  // Receive thread: takes complete answers from the front of the buffer.
  void ConsumeAnswers();
  // Ends the receive thread before the port and the buffer go away.
  void StopReceiveThread();

  HANDLE m_hThread;  // kept so that Close can wait for the receive thread
};
