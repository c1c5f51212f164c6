#include "link/lls.h"

#include <cstring>

#include "link/error_text.h"
#include "link/trace.h"
#include "platform/threads.h"
#include "util/pack.h"

namespace {
constexpr int32_t kFirstPort = 1;
constexpr int32_t kSenderReadSize = 2048;  // stack scratch of the sender's reads
constexpr int32_t kThreadReadSize = 1024;  // stack scratch of the receive thread
// The waits below end as soon as a byte arrives; they are the longest a
// read waits for one, and so the step at which the limits are checked.
constexpr int32_t kFramePollMs = 5;        // each read while waiting for an answer
constexpr int32_t kCountPollMs = 10;       // each read while waiting for a byte count
constexpr int32_t kIdlePollMs = 10;        // each read of the receive thread
// Receive thread, after each pass, without the port lock: a sender waiting
// for the lock gets it.
constexpr int32_t kBusyPollMs = 1;
constexpr int32_t kCloseSettleMs = 100;    // lets a receive thread see the closed flag
constexpr int32_t kSenderReleaseLimitMs = 3000;
// Reads that DropPending makes at most, so that a unit that never stops
// talking cannot hold a command up.
constexpr int kDropReadsMost = 16;
// A receive pass is one non-blocking read and a short pause; this is far beyond it.
constexpr DWORD kThreadStopLimitMs = 5000;

const char kTextBadPort[] = "初始化读卡器设备时，串口的端口号错误。";
const char kTextAlreadyOpen[] = "初始化读卡器设备时，读卡器设备已经初始化。";
const char kTextPortFailed[] = "初始化读卡器设备时，打开串口通讯设备错误，错误：%s";
const char kTextThreadFailed[] = "初始化读卡器设备时，启动串口通讯设备数据接收线程失败。";
const char kTextBadArgs[] = "发送数据时，参数不正确。";
const char kTextBusy[] = "发送数据时，同时不能进行两个操作。";
const char kTextWriteFailed[] = "发送数据时，出现错误。";
const char kTextNoEvent[] = "发送数据时，创建事件句柄失败。";
const char kTextWaitFailed[] = "发送命令时，等待错误。";
const char kTextWaitTimeout[] = "发送命令时，等待超时。";
}  // namespace

CLls::CLls()
    : m_bOpened(0),
      m_bNotify(0),
      m_nTxLen(0),
      m_byTxBuf{},
      m_bySeq(0x00),
      m_byRxBuf{},
      m_nRxCount(0),
      m_byAnsData{},
      m_byAnsCode(0),
      m_byAnsLen(0),
      m_bThreadStarted(0),
      m_szError{},
      m_hThread(nullptr) {}

CLls::~CLls() { Close(); }

BYTE CLls::Open(int32_t port, int32_t baudRate, int32_t queueSize, BYTE startThread, BYTE notify) {
  if (port < kFirstPort || port > m_port.LastPort()) {
    FormatErrorText(m_szError, sizeof(m_szError), "%s", kTextBadPort);
    return 0;
  }
  if (m_bOpened == 1) {
    FormatErrorText(m_szError, sizeof(m_szError), "%s", kTextAlreadyOpen);
    return 0;
  }
  return Opened(m_port.OpenPort(port, queueSize, baudRate, 'n', 8, 1.0f), startThread, notify);
}

BYTE CLls::OpenDevice(const char* device, int32_t baudRate, int32_t queueSize, BYTE startThread, BYTE notify) {
  if (m_bOpened == 1) {
    FormatErrorText(m_szError, sizeof(m_szError), "%s", kTextAlreadyOpen);
    return 0;
  }
  return Opened(m_port.OpenDevice(device, queueSize, baudRate, 'n', 8, 1.0f), startThread, notify);
}

BYTE CLls::Opened(bool portOpened, BYTE startThread, BYTE notify) {
  if (!portOpened) {
    FormatErrorText(m_szError, sizeof(m_szError), kTextPortFailed, m_port.GetErrorText());
    return 0;
  }
  {
    CAutoLock lock(&m_rxLock);
    std::memset(m_byRxBuf, 0, sizeof(m_byRxBuf));
    m_nRxCount = 0;
  }
  // A thread of an earlier open has ended; a polling open must not wait for its signals.
  m_bThreadStarted = 0;
  m_bNotify = notify;
  m_bOpened = 1;
  if (startThread != 1) return 1;

  HANDLE thread = CreateThread(nullptr, 0, ReceiveThread, this, 0, nullptr);
  if (thread == nullptr) {
    Close();
    FormatErrorText(m_szError, sizeof(m_szError), "%s", kTextThreadFailed);
    return 0;
  }
  m_hThread = thread;
  m_bThreadStarted = 1;
  return 1;
}

BYTE CLls::Reopen() {
  // Under the port lock: a receive thread must not read from a handle being replaced.
  CAutoLock lock(&m_portLock);
  return m_port.ReopenPort() ? 1 : 0;
}

int32_t CLls::SendAndWait(const BYTE* data, uint16_t length, BYTE wait, int32_t timeoutMs) {
  if (data == nullptr || length == 0 || timeoutMs <= 0) {
    FormatErrorText(m_szError, sizeof(m_szError), "%s", kTextBadArgs);
    return kChannelBadArgument;
  }
  if (m_event.IsCreated()) {
    FormatErrorText(m_szError, sizeof(m_szError), "%s", kTextBusy);
    return kSendBusy;
  }
  bool threadWait = wait != 0 && m_bThreadStarted == 1;
  if (threadWait) {
    // The event exists and the buffer is empty before the request leaves,
    // so a quick answer is signalled and an old one is not taken for it.
    CAutoLock lock(&m_rxLock);
    if (m_event.Create() != 1) {
      bool busy = m_event.IsCreated();
      FormatErrorText(m_szError, sizeof(m_szError), "%s", busy ? kTextBusy : kTextNoEvent);
      return busy ? kSendBusy : kSendNoEvent;
    }
    TraceBytes(TraceLink::kSerial, TraceDirection::kDiscarded, m_byRxBuf, m_nRxCount);
    Discard(kRxBufSize);
  }

  if (!WriteWhole(data, length)) {
    if (threadWait) m_event.Release();
    FormatErrorText(m_szError, sizeof(m_szError), "%s", kTextWriteFailed);
    return kSendWriteFailed;
  }
  if (wait == 0) return kChannelOk;

  if (!threadWait) {
    {
      CAutoLock lock(&m_rxLock);
      TraceUnusedBytes();
      m_nRxCount = 0;
    }
    int32_t read = ReadUntilFrame(timeoutMs);
    return read < 0 ? read : kChannelOk;
  }

  int32_t waited = m_event.Wait(static_cast<DWORD>(timeoutMs));
  m_event.Release();
  if (waited == 1) return kChannelOk;
  if (waited == 0) {
    FormatErrorText(m_szError, sizeof(m_szError), "%s", kTextWaitTimeout);
    return kWaitTimedOut;
  }
  FormatErrorText(m_szError, sizeof(m_szError), "%s", kTextWaitFailed);
  return kWaitFailed;
}

bool CLls::WriteWhole(const BYTE* data, uint16_t length) {
  int32_t written;
  {
    CAutoLock lock(&m_portLock);
    written = m_port.WriteData(data, length, false);
  }
  if (written == length) return true;
  // One more try on a freshly opened device; whether the reopen worked shows in the second write.
  Reopen();
  {
    CAutoLock lock(&m_portLock);
    written = m_port.WriteData(data, length, false);
  }
  return written == length;
}

int32_t CLls::ReadAndAppend(int32_t most, int32_t waitMs) {
  // A read of 0 bytes still goes to the port: a closed port or a pending
  // line error must show as -1, not as nothing having arrived.
  if (most < 0) return 0;
  if (most > kSenderReadSize) most = kSenderReadSize;
  BYTE scratch[kSenderReadSize] = {};
  int32_t got;
  {
    // Under the port lock: the handle must not be replaced during a wait.
    CAutoLock lock(&m_portLock);
    got = waitMs > 0 ? m_port.ReadWithin(scratch, most, waitMs) : m_port.ReadData(scratch, most);
  }
  if (got > 0) AppendReceived(scratch, got < most ? got : most);
  return got;
}

int32_t CLls::AwaitAndRead(int32_t waitMs, int32_t most) {
  const DWORD began = MonotonicMs();
  const int32_t got = ReadAndAppend(most, waitMs);
  // A port that fails at once must not make the caller's loop spin.
  if (got <= 0) SleepMs(MsLeft(began, waitMs));
  return got;
}

int32_t CLls::UnusedSpans(int32_t* aheadEnd, int32_t* behindStart) const {
  // After an answer was taken the buffer starts with what ParseFrame skipped,
  // then that answer; only bytes outside it were never used.
  const int32_t held = m_nRxCount < 0 ? 0 : m_nRxCount > kRxBufSize ? kRxBufSize : m_nRxCount;
  int32_t start = 0;
  int32_t settled = 0;
  if (ScanAnswer(m_byRxBuf, held, &start, &settled) != kParseOk) {
    start = held;
    settled = held;
  }
  *aheadEnd = start;
  *behindStart = settled;
  return held;
}

int32_t CLls::UnusedBytes() const {
  int32_t aheadEnd = 0;
  int32_t behindStart = 0;
  const int32_t held = UnusedSpans(&aheadEnd, &behindStart);
  return aheadEnd + held - behindStart;
}

void CLls::TraceUnusedBytes() {
  int32_t aheadEnd = 0;
  int32_t behindStart = 0;
  const int32_t held = UnusedSpans(&aheadEnd, &behindStart);
  TraceBytes(TraceLink::kSerial, TraceDirection::kDiscarded, m_byRxBuf, aheadEnd);
  TraceBytes(TraceLink::kSerial, TraceDirection::kDiscarded, m_byRxBuf + behindStart, held - behindStart);
}

int32_t CLls::DropPending() {
  BYTE scratch[kSenderReadSize];
  int32_t dropped = 0;
  for (int i = 0; i < kDropReadsMost; ++i) {
    int32_t got;
    {
      CAutoLock lock(&m_portLock);
      got = m_port.ReadData(scratch, kSenderReadSize);
    }
    if (got <= 0) return dropped;
    TraceBytes(TraceLink::kSerial, TraceDirection::kDiscarded, scratch, got);
    dropped += got;
  }
  return dropped;
}

int32_t CLls::ReadOnce(int32_t most) {
  if (static_cast<uint32_t>(most) > static_cast<uint32_t>(kSenderReadSize)) return kChannelBadArgument;
  return ReadAndAppend(most);
}

int32_t CLls::ReadUntilFrame(int32_t timeoutMs) {
  if (timeoutMs < 0) return kChannelBadArgument;
  DWORD start = MonotonicMs();
  int32_t readNow = 0;
  for (;;) {
    int32_t got = AwaitAndRead(kFramePollMs, kSenderReadSize);
    if (got > 0) {
      // Counted even when the append rule dropped the piece: the bytes did arrive.
      readNow += got;
      int32_t parsed = ParseFrame();
      if (parsed == kParseOk) return readNow;
      if (parsed == kParseDamaged) return kParseDamaged;
    }
    if (MonotonicMs() - start >= static_cast<DWORD>(timeoutMs)) return readNow > 0 ? kWaitUnfinished : kWaitTimedOut;
  }
}

int32_t CLls::ReadCount(int32_t wanted, int32_t timeoutMs) {
  if (static_cast<uint32_t>(wanted) > static_cast<uint32_t>(kSenderReadSize) || timeoutMs < 0) {
    return kChannelBadArgument;
  }
  DWORD start = MonotonicMs();
  int32_t received = 0;
  int32_t size = wanted;
  for (;;) {
    int32_t got = AwaitAndRead(kCountPollMs, size);
    if (got > 0) {
      received += got;
      if (received >= wanted) return kChannelOk;
      size = wanted - received;
    }
    if (MonotonicMs() - start >= static_cast<DWORD>(timeoutMs)) return received > 0 ? kWaitUnfinished : kWaitTimedOut;
  }
}

void CLls::Close() {
  m_bOpened = 0;
  // Only a receive thread needs the time to see the flag; a channel that
  // polls (the window's, the tool's) closes at once.
  if (m_hThread != nullptr) CWaitEvent::Pause(kCloseSettleMs);
  StopReceiveThread();
  {
    CAutoLock lock(&m_portLock);
    m_port.ClosePort();
  }
  m_event.WaitReleased(kSenderReleaseLimitMs);
  {
    CAutoLock lock(&m_rxLock);
    std::memset(m_byRxBuf, 0, sizeof(m_byRxBuf));
    m_nRxCount = 0;
  }
  m_bThreadStarted = 0;
}

void CLls::StopReceiveThread() {
  if (m_hThread == nullptr) return;
  // The thread uses this object's port, buffer and event: it must be gone
  // before they are closed or destroyed, however slowly it was scheduled.
  WaitForSingleObject(m_hThread, kThreadStopLimitMs);
  CloseHandle(m_hThread);
  m_hThread = nullptr;
}

DWORD CLls::ReceiveThread(LPVOID channel) {
  auto* self = static_cast<CLls*>(channel);
  if (self == nullptr) return static_cast<DWORD>(-1);
  BYTE piece[kThreadReadSize] = {};
  while (self->m_bOpened == 1) {
    const DWORD began = MonotonicMs();
    int32_t got;
    {
      CAutoLock lock(&self->m_portLock);
      got = self->m_port.ReadWithin(piece, kThreadReadSize, kIdlePollMs);
    }
    if (got <= 0) {
      SleepMs(MsLeft(began, kIdlePollMs));
      SleepMs(kBusyPollMs);
      continue;
    }
    self->AppendReceived(piece, got < kThreadReadSize ? got : kThreadReadSize);
    self->ConsumeAnswers();
    std::memset(piece, 0, sizeof(piece));
    SleepMs(kBusyPollMs);
  }
  return 0;
}

void CLls::ConsumeAnswers() {
  // Each answer is taken once: it leaves the buffer as soon as it is parsed,
  // and so do damaged frames and bytes that no frame can start from, so the
  // next answer is always at the front.
  CAutoLock lock(&m_rxLock);
  for (;;) {
    int32_t start = 0;
    int32_t settled = 0;
    int32_t scan = ScanAnswer(m_byRxBuf, m_nRxCount, &start, &settled);
    if (scan == kParseOk && ParseFrame() == kParseOk && m_bNotify == 1) m_event.Signal(1);
    Discard(settled);
    if (scan != kParseOk && scan != kParseDamaged) return;
  }
}
