// Serial devices on POSIX terminals (termios). Name resolution and the
// port probe live in serial_names.cpp.
#include "platform/serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <thread>

#include "platform/posix/serial_probe.h"
#include "platform/posix/serial_termios.h"

namespace {
using Clock = std::chrono::steady_clock;

// A write without any write time-out still gives up when the device has
// taken nothing for this long, so that a stuck device cannot hang a caller.
constexpr int64_t kWriteStallLimitMs = 5000;

// While the driver still holds output, look at its queue again after this
// long at the least.
constexpr std::chrono::milliseconds kDrainPollMin(1);

class SerialDevice : public platform::KernelObject {
 public:
  explicit SerialDevice(int descriptor) : fd(descriptor) {}
  ~SerialDevice() override {
    // The line as it was found: a device shared with a terminal program or a
    // getty should not stay raw after us.
    if (foundSaved) tcsetattr(fd, TCSANOW, &found);
    ioctl(fd, TIOCNXCL);
    flock(fd, LOCK_UN);
    close(fd);
  }
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  int fd;
  termios found{};  // the line settings before the open
  bool foundSaved = false;
  // Last settings written: holds the fields termios has no place for.
  DCB dcb{};
  COMMTIMEOUTS timeouts{};
  DWORD inQueue = 0;
  DWORD outQueue = 0;
  // Line-error counters as last seen, and errors not yet acknowledged.
  bool countersWork = true;
  serial_icounter_struct seen{};
  DWORD pendingErrors = 0;
};

SerialDevice* Device(HANDLE h) {
  SerialDevice* d = platform::FromHandle<SerialDevice>(h);
  if (d == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return d;
}

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

BOOL FailErrno(int err) { return Fail(platform::ErrorFromErrno(err)); }

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A hung-up terminal (pty master closed, adapter unplugged) reads as end of
// file; poll tells it apart from a line that is merely quiet.
bool HungUp(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Waits up to ms for the events; false on hang-up or a poll failure (errno
// or the hang-up code left in *code).
bool WaitFor(int fd, short events, int64_t ms, DWORD* code) {
  pollfd p{fd, events, 0};
  int timeout = ms > INT_MAX ? INT_MAX : static_cast<int>(ms < 0 ? 0 : ms);
  int r = poll(&p, 1, timeout);
  if (r < 0 && errno != EINTR) {
    *code = platform::ErrorFromErrno(errno);
    return false;
  }
  if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (p.revents & events) == 0) {
    *code = ERROR_DEVICE_NOT_CONNECTED;
    return false;
  }
  return true;
}

// Folds new line errors from the driver's counters into pendingErrors.
// Ptys and some adapters keep no counters: they never report an error.
DWORD RefreshLineErrors(SerialDevice& d) {
  if (!d.countersWork) return d.pendingErrors;
  serial_icounter_struct now{};
  if (ioctl(d.fd, TIOCGICOUNT, &now) != 0) {
    d.countersWork = false;
    return d.pendingErrors;
  }
  if (now.buf_overrun != d.seen.buf_overrun) d.pendingErrors |= CE_RXOVER;
  if (now.overrun != d.seen.overrun) d.pendingErrors |= CE_OVERRUN;
  if (now.parity != d.seen.parity) d.pendingErrors |= CE_RXPARITY;
  if (now.frame != d.seen.frame) d.pendingErrors |= CE_FRAME;
  if (now.brk != d.seen.brk) d.pendingErrors |= CE_BREAK;
  d.seen = now;
  return d.pendingErrors;
}

// With fAbortOnError, transfers stop after a line error until ClearCommError.
bool AbortedByLineError(SerialDevice& d) { return d.dcb.fAbortOnError && RefreshLineErrors(d) != 0; }

void InitialSettings(SerialDevice& d) {
  d.dcb.DCBlength = sizeof(DCB);
  d.dcb.BaudRate = 9600;
  d.dcb.fBinary = 1;
  d.dcb.fDtrControl = DTR_CONTROL_ENABLE;
  d.dcb.fRtsControl = RTS_CONTROL_ENABLE;
  d.dcb.XonLim = 2048;
  d.dcb.XoffLim = 512;
  d.dcb.ByteSize = 8;
  d.dcb.XonChar = 0x11;
  d.dcb.XoffChar = 0x13;
  RefreshLineErrors(d);
  d.pendingErrors = 0;
}

// DTR and RTS follow the DCB where the device has modem lines (ptys have
// none: the calls fail and are ignored). Handshake modes other than RTS/CTS
// have no terminal equivalent and leave the line raised.
void ApplyModemLines(int fd, const DCB& dcb) {
  int dtr = TIOCM_DTR;
  int rts = TIOCM_RTS;
  ioctl(fd, dcb.fDtrControl == DTR_CONTROL_DISABLE ? TIOCMBIC : TIOCMBIS, &dtr);
  if (dcb.fRtsControl != RTS_CONTROL_HANDSHAKE) {
    ioctl(fd, dcb.fRtsControl == RTS_CONTROL_DISABLE ? TIOCMBIC : TIOCMBIS, &rts);
  }
}

// The line as it is now: the rate the terminal runs at, and the character
// frame last set (ptys keep no data size or parity).
DCB CurrentLine(const SerialDevice& d) {
  DCB line = d.dcb;
  termios t{};
  DWORD rate = 0;
  if (tcgetattr(d.fd, &t) == 0 && platform::posix::SpeedRate(cfgetospeed(&t), &rate)) line.BaudRate = rate;
  return line;
}

// Returns once the count bytes written from `began` on have left the line:
// the driver's queue is empty and their wire time has passed. A pty's queue
// is empty at once, so there the wire time sets the pace, as a cable would.
// Gives up at deadline, or when the queue has not shrunk for
// kWriteStallLimitMs past the wire time; the bytes stay queued and still
// count as written.
void WaitUntilSent(const SerialDevice& d, DWORD count, Clock::time_point began, Clock::time_point deadline) {
  const DCB line = CurrentLine(d);
  const Clock::time_point onWire = began + platform::posix::WireTime(line, count);
  const auto stall = std::chrono::milliseconds(kWriteStallLimitMs);
  Clock::time_point giveUp = std::min(deadline, std::max(onWire, Clock::now()) + stall);
  int lastQueued = INT_MAX;
  for (;;) {
    int queued = 0;
    // A device that went away sends nothing more; the next call reports it.
    if (ioctl(d.fd, TIOCOUTQ, &queued) != 0) return;
    const Clock::time_point now = Clock::now();
    if (queued <= 0 && now >= onWire) return;
    if (queued < lastQueued) giveUp = std::min(deadline, std::max(giveUp, now + stall));
    lastQueued = queued;
    if (now >= giveUp) return;
    Clock::time_point next = onWire;
    if (queued > 0) {
      const auto drain = std::max<Clock::duration>(kDrainPollMin, platform::posix::WireTime(line, queued));
      next = std::max(onWire, now + drain);
    }
    std::this_thread::sleep_until(std::min(next, giveUp));
  }
}

// multiplier * count + constant in ms; cannot overflow (both factors fit
// in 32 bits) and is capped to keep later arithmetic signed.
int64_t TotalMs(DWORD multiplier, DWORD count, DWORD constant) {
  const uint64_t total = static_cast<uint64_t>(multiplier) * count + constant;
  return static_cast<int64_t>(std::min<uint64_t>(total, INT64_MAX / 2));
}

// How long a read may wait, from the time-outs (all in ms).
struct ReadPlan {
  bool wait;           // false: return at once with what has arrived
  bool anyByte;        // return as soon as one byte is in
  int64_t totalMs;     // limit for the whole read
  int64_t intervalMs;  // limit between two bytes once bytes flow; 0 none
};

ReadPlan PlanRead(const COMMTIMEOUTS& t, DWORD count) {
  ReadPlan plan{false, false, 0, 0};
  if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
      t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < MAXDWORD) {
    plan = {true, true, static_cast<int64_t>(t.ReadTotalTimeoutConstant), 0};
    return plan;
  }
  const int64_t total = TotalMs(t.ReadTotalTimeoutMultiplier, count, t.ReadTotalTimeoutConstant);
  // Without a total limit a read returns at once: this platform never waits
  // for input without a bound.
  if (total == 0) return plan;
  plan.wait = true;
  plan.totalMs = total;
  if (t.ReadIntervalTimeout != MAXDWORD) plan.intervalMs = t.ReadIntervalTimeout;
  return plan;
}
}  // namespace

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, void* security, DWORD creation, DWORD flags,
                   HANDLE templateFile) {
  const DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
  if (name == nullptr || creation != OPEN_EXISTING || templateFile != nullptr || (access & ~kAccess) != 0 ||
      (flags & ~FILE_ATTRIBUTE_NORMAL) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  char path[PATH_MAX];
  if (!platform::ResolvePortName(name, path, sizeof path)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  int mode = (access == kAccess) ? O_RDWR : (access == GENERIC_WRITE) ? O_WRONLY : O_RDONLY;
  // O_NONBLOCK: neither the open (carrier detect) nor any read may wait.
  int fd = open(path, mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // EBUSY: another holder set TIOCEXCL.
    SetLastError(errno == EBUSY ? ERROR_ACCESS_DENIED : platform::ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  // The lock is what keeps a second opener out, as root ignores TIOCEXCL;
  // TIOCEXCL also keeps out programs that never look at locks.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    close(fd);
    SetLastError(err == EWOULDBLOCK ? ERROR_ACCESS_DENIED : platform::ErrorFromErrno(err));
    return INVALID_HANDLE_VALUE;
  }
  if (platform::posix::TerminalOnly(fd) || platform::posix::OwnTerminal(fd)) {
    flock(fd, LOCK_UN);
    close(fd);
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  termios found{};
  const bool foundSaved = tcgetattr(fd, &found) == 0;
  ioctl(fd, TIOCEXCL);  // fails harmlessly on a non-terminal; GetCommState reports that
  platform::posix::MakeRaw(fd);
  platform::posix::AskLowLatency(fd);
  auto* device = new SerialDevice(fd);
  device->found = found;
  device->foundSaved = foundSaved;
  InitialSettings(*device);
  return platform::ToHandle(device);
}

BOOL GetCommState(HANDLE h, DCB* dcb) {
  SerialDevice* d = Device(h);
  if (d == nullptr) return FALSE;
  if (dcb == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  termios t{};
  if (tcgetattr(d->fd, &t) != 0) return FailErrno(errno);
  DCB result = d->dcb;
  platform::posix::TermiosToDcb(t, &result);
  *dcb = result;
  return TRUE;
}

BOOL SetCommState(HANDLE h, DCB* dcb) {
  SerialDevice* d = Device(h);
  if (d == nullptr) return FALSE;
  speed_t speed = B0;
  if (dcb == nullptr || !platform::posix::ValidDcb(*dcb, &speed)) return Fail(ERROR_INVALID_PARAMETER);
  termios t{};
  if (tcgetattr(d->fd, &t) != 0) return FailErrno(errno);
  platform::posix::DcbToTermios(*dcb, speed, &t);
  if (tcsetattr(d->fd, TCSANOW, &t) != 0) return FailErrno(errno);
  ApplyModemLines(d->fd, *dcb);
  d->dcb = *dcb;
  return TRUE;
}

BOOL GetCommTimeouts(HANDLE h, COMMTIMEOUTS* timeouts) {
  SerialDevice* d = Device(h);
  if (d == nullptr) return FALSE;
  if (timeouts == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *timeouts = d->timeouts;
  return TRUE;
}

BOOL SetCommTimeouts(HANDLE h, COMMTIMEOUTS* timeouts) {
  SerialDevice* d = Device(h);
  if (d == nullptr) return FALSE;
  if (timeouts == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  d->timeouts = *timeouts;
  return TRUE;
}

BOOL SetupComm(HANDLE h, DWORD inQueue, DWORD outQueue) {
  SerialDevice* d = Device(h);
  if (d == nullptr) return FALSE;
  d->inQueue = inQueue;
  d->outQueue = outQueue;
  return TRUE;
}

BOOL PurgeComm(HANDLE h, DWORD flags) {
  SerialDevice* d = Device(h);
  if (d == nullptr) return FALSE;
  const DWORD kKnown = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
  if ((flags & ~kKnown) != 0) return Fail(ERROR_INVALID_PARAMETER);
  // Transfers are synchronous, so there is never one to abort.
  bool tx = (flags & PURGE_TXCLEAR) != 0;
  bool rx = (flags & PURGE_RXCLEAR) != 0;
  if (!tx && !rx) return TRUE;
  int queue = (tx && rx) ? TCIOFLUSH : tx ? TCOFLUSH : TCIFLUSH;
  if (tcflush(d->fd, queue) != 0) return FailErrno(errno);
  return TRUE;
}

BOOL ReadFile(HANDLE h, void* buffer, DWORD count, DWORD* done, void* overlapped) {
  if (done != nullptr) *done = 0;
  SerialDevice* d = Device(h);
  if (d == nullptr) return FALSE;
  if (overlapped != nullptr || (buffer == nullptr && count > 0)) return Fail(ERROR_INVALID_PARAMETER);
  if (AbortedByLineError(*d)) return Fail(ERROR_OPERATION_ABORTED);
  if (count == 0) return TRUE;
  const ReadPlan plan = PlanRead(d->timeouts, count);
  auto* out = static_cast<BYTE*>(buffer);
  DWORD got = 0;
  const Clock::time_point start = Clock::now();
  Clock::time_point lastByte = start;
  for (;;) {
    ssize_t n = read(d->fd, out + got, count - got);
    if (n > 0) {
      got += static_cast<DWORD>(n);
      lastByte = Clock::now();
      if (done != nullptr) *done = got;
      if (got == count || !plan.wait || plan.anyByte) return TRUE;
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return FailErrno(errno);
    if (n == 0 && HungUp(d->fd)) return Fail(ERROR_DEVICE_NOT_CONNECTED);
    if (!plan.wait) return TRUE;
    int64_t left = plan.totalMs - MsSince(start);
    if (got > 0 && plan.intervalMs > 0) left = std::min(left, plan.intervalMs - MsSince(lastByte));
    if (left <= 0) return TRUE;
    DWORD code = ERROR_SUCCESS;
    if (!WaitFor(d->fd, POLLIN, left, &code)) return Fail(code);
  }
}

BOOL WriteFile(HANDLE h, const void* buffer, DWORD count, DWORD* done, void* overlapped) {
  if (done != nullptr) *done = 0;
  SerialDevice* d = Device(h);
  if (d == nullptr) return FALSE;
  if (overlapped != nullptr || (buffer == nullptr && count > 0)) return Fail(ERROR_INVALID_PARAMETER);
  if (AbortedByLineError(*d)) return Fail(ERROR_OPERATION_ABORTED);
  const COMMTIMEOUTS& t = d->timeouts;
  int64_t limitMs = TotalMs(t.WriteTotalTimeoutMultiplier, count, t.WriteTotalTimeoutConstant);
  const bool stallLimit = (limitMs == 0);
  if (stallLimit) limitMs = kWriteStallLimitMs;
  const auto* in = static_cast<const BYTE*>(buffer);
  DWORD sent = 0;
  const Clock::time_point began = Clock::now();
  Clock::time_point start = began;
  while (sent < count) {
    ssize_t n = write(d->fd, in + sent, count - sent);
    if (n > 0) {
      sent += static_cast<DWORD>(n);
      if (done != nullptr) *done = sent;
      if (stallLimit) start = Clock::now();
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return FailErrno(errno);
    int64_t left = limitMs - MsSince(start);
    if (left <= 0) break;  // time is up: report the bytes that went out
    DWORD code = ERROR_SUCCESS;
    if (!WaitFor(d->fd, POLLOUT, left, &code)) return Fail(code);
  }
  // Synchronous, as callers time their answers from the return: a write
  // ends when its bytes have been sent, not when the driver has queued them.
  // A short write has already used up its time.
  if (sent == count && count > 0) {
    const Clock::time_point deadline =
        stallLimit ? Clock::time_point::max() : start + std::chrono::milliseconds(limitMs);
    WaitUntilSent(*d, sent, began, deadline);
  }
  return TRUE;
}

BOOL WaitCommInput(HANDLE h, DWORD limitMs) {
  SerialDevice* d = Device(h);
  if (d == nullptr) return FALSE;
  const Clock::time_point start = Clock::now();
  for (;;) {
    const int64_t left = std::max<int64_t>(0, static_cast<int64_t>(limitMs) - MsSince(start));
    pollfd p{d->fd, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return FailErrno(errno);
    if (r == 0) return FALSE;
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) return TRUE;
    // A hung-up terminal reads as ready; only bytes still queued count.
    int queued = 0;
    if (ioctl(d->fd, FIONREAD, &queued) == 0 && queued > 0) return TRUE;
    return Fail(ERROR_DEVICE_NOT_CONNECTED);
  }
}

BOOL ReadCommWithin(HANDLE h, void* buffer, DWORD count, DWORD* done, DWORD limitMs) {
  if (done != nullptr) *done = 0;
  SerialDevice* d = Device(h);
  if (d == nullptr) return FALSE;
  const COMMTIMEOUTS kept = d->timeouts;
  d->timeouts.ReadIntervalTimeout = MAXDWORD;
  d->timeouts.ReadTotalTimeoutMultiplier = limitMs == 0 ? 0 : MAXDWORD;
  d->timeouts.ReadTotalTimeoutConstant = limitMs == MAXDWORD ? MAXDWORD - 1 : limitMs;
  const BOOL read = ReadFile(h, buffer, count, done, nullptr);
  d->timeouts = kept;
  return read;
}

BOOL SendCommBytes(HANDLE h, const void* buffer, DWORD count, DWORD* done) {
  return WriteFile(h, buffer, count, done, nullptr);
}

BOOL ClearCommError(HANDLE h, DWORD* errors, COMSTAT* stat) {
  SerialDevice* d = Device(h);
  if (d == nullptr) return FALSE;
  int inQueue = 0;
  int outQueue = 0;
  // These also tell a device that went away: a hung-up terminal fails them.
  if (ioctl(d->fd, FIONREAD, &inQueue) != 0) return FailErrno(errno);
  if (ioctl(d->fd, TIOCOUTQ, &outQueue) != 0) return FailErrno(errno);
  RefreshLineErrors(*d);
  if (errors != nullptr) *errors = d->pendingErrors;
  d->pendingErrors = 0;
  if (stat != nullptr) {
    std::memset(stat, 0, sizeof *stat);
    stat->cbInQue = static_cast<DWORD>(inQueue);
    stat->cbOutQue = static_cast<DWORD>(outQueue);
  }
  return TRUE;
}
