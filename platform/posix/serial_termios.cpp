/*
 * Translates serial settings between DCB and termios, prepares open terminals and computes
 * transmission times. One speed table serves both directions of the rate lookup. ValidDcb has to
 * accept a DCB before DcbToTermios gets it, because the latter indexes a table by the data size
 * and takes the speed constant the check found. TermiosToDcb goes the other way and merges into an
 * existing DCB, since termios cannot express all its fields. Only MakeRaw and AskLowLatency touch
 * a device.
 */
#include "platform/posix/serial_termios.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cstdint>

namespace platform {
namespace posix {
namespace {
struct Speed {
  DWORD rate;
  speed_t code;
};
// Every rate the terminal layer can set by its own constant.
constexpr Speed kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};
}  // namespace

// Only exact rates match: 9600 is found, 9601 is not. On failure the output is left unwritten, and
// the same holds for SpeedRate.
bool SpeedCode(DWORD rate, speed_t* code) {
  for (const Speed& s : kSpeeds) {
    if (s.rate == rate) {
      *code = s.code;
      return true;
    }
  }
  return false;
}

bool SpeedRate(speed_t code, DWORD* rate) {
  for (const Speed& s : kSpeeds) {
    if (s.code == code) {
      *rate = s.rate;
      return true;
    }
  }
  return false;
}

void TermiosToDcb(const termios& t, DCB* dcb) {
  DWORD rate = 0;
  // A speed outside the table, such as B0, leaves the rate the caller had.
  if (SpeedRate(cfgetospeed(&t), &rate)) dcb->BaudRate = rate;
  switch (t.c_cflag & CSIZE) {
    case CS5: dcb->ByteSize = 5; break;
    case CS6: dcb->ByteSize = 6; break;
    case CS7: dcb->ByteSize = 7; break;
    default: dcb->ByteSize = 8; break;
  }
  // CMSPAR makes the parity bit constant, and PARODD then picks its value: set for mark, clear for
  // space.
  if ((t.c_cflag & PARENB) == 0) {
    dcb->Parity = NOPARITY;
  } else if (t.c_cflag & CMSPAR) {
    dcb->Parity = (t.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
  } else {
    dcb->Parity = (t.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
  }
  // 1.5 stop bits are sent as two; keep reporting what was asked for.
  if ((t.c_cflag & CSTOPB) == 0) {
    dcb->StopBits = ONESTOPBIT;
  } else if (dcb->StopBits != ONE5STOPBITS) {
    dcb->StopBits = TWOSTOPBITS;
  }
  bool rtsCts = (t.c_cflag & CRTSCTS) != 0;
  // termios has a single bit for both directions where the DCB has two fields. If either field
  // already asked for the handshake, both stay as they were; only a bit that nobody asked for sets
  // the two.
  bool askedRtsCts = dcb->fOutxCtsFlow || dcb->fRtsControl == RTS_CONTROL_HANDSHAKE;
  if (rtsCts && !askedRtsCts) {
    dcb->fOutxCtsFlow = 1;
    dcb->fRtsControl = RTS_CONTROL_HANDSHAKE;
  } else if (!rtsCts) {
    dcb->fOutxCtsFlow = 0;
    // Only the handshake mode contradicts a cleared bit; the other RTS modes are kept.
    if (dcb->fRtsControl == RTS_CONTROL_HANDSHAKE) dcb->fRtsControl = RTS_CONTROL_ENABLE;
  }
  dcb->fBinary = 1;
  // DcbToTermios sets INPCK only together with a parity mode, so fParity with NOPARITY reads back
  // as 0.
  dcb->fParity = (t.c_iflag & INPCK) ? 1 : 0;
  dcb->fOutX = (t.c_iflag & IXON) ? 1 : 0;
  dcb->fInX = (t.c_iflag & IXOFF) ? 1 : 0;
  dcb->XonChar = static_cast<char>(t.c_cc[VSTART]);
  dcb->XoffChar = static_cast<char>(t.c_cc[VSTOP]);
}

bool ValidDcb(const DCB& dcb, speed_t* speed) {
  // Equal XON and XOFF characters are refused even with flow control off. The speed may already
  // have been written when a later test fails, so it counts only if the result is true.
  return SpeedCode(dcb.BaudRate, speed) && dcb.ByteSize >= 5 && dcb.ByteSize <= 8 && dcb.Parity <= SPACEPARITY &&
         dcb.StopBits <= TWOSTOPBITS && dcb.XonChar != dcb.XoffChar;
}

void DcbToTermios(const DCB& dcb, speed_t speed, termios* t) {
  // This must come first: it sets 8 data bits and clears parity and flow control, and would undo
  // the settings below.
  cfmakeraw(t);
  static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  t->c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  // Sizes 5 to 8 map to indexes 0 to 3, so 7 gives CS7. Any other size would read outside the
  // array, hence the need for ValidDcb.
  t->c_cflag |= CLOCAL | CREAD | kSizes[dcb.ByteSize - 5];
  switch (dcb.Parity) {
    case ODDPARITY: t->c_cflag |= PARENB | PARODD; break;
    case EVENPARITY: t->c_cflag |= PARENB; break;
    case MARKPARITY: t->c_cflag |= PARENB | CMSPAR | PARODD; break;
    case SPACEPARITY: t->c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  if (dcb.StopBits != ONESTOPBIT) t->c_cflag |= CSTOPB;
  if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) t->c_cflag |= CRTSCTS;
  // With INPCK on and IGNPAR off, a byte with wrong parity is read as zero instead of being
  // dropped.
  t->c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR);
  if (dcb.fOutX) t->c_iflag |= IXON;
  if (dcb.fInX) t->c_iflag |= IXOFF;
  if (dcb.fParity && dcb.Parity != NOPARITY) t->c_iflag |= INPCK;
  t->c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
  t->c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
  // Reads never wait inside the driver; ReadFile does its own waiting.
  t->c_cc[VMIN] = 0;
  t->c_cc[VTIME] = 0;
  cfsetispeed(t, speed);
  cfsetospeed(t, speed);
}

void MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  // Hardware flow control goes too: a line without CTS would stall writes.
  const tcflag_t frame = t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  cfmakeraw(&t);  // also sets 8 data bits and no parity; the frame found is put back
  // The size bits must be cleared before the old frame is put back: CS8 has all of them set, so
  // adding CS7 on top would still mean 8 bits.
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= frame | CLOCAL | CREAD;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
}

bool AskLowLatency(int fd) {
  serial_struct info{};
  if (ioctl(fd, TIOCGSERIAL, &info) != 0) return false;
  if ((info.flags & ASYNC_LOW_LATENCY) != 0) return true;
  // The driver's own settings are sent back with just this flag added, so the others survive.
  info.flags |= ASYNC_LOW_LATENCY;
  return ioctl(fd, TIOCSSERIAL, &info) == 0;
}

std::chrono::nanoseconds WireTime(const DCB& dcb, DWORD count) {
  if (dcb.BaudRate == 0) return std::chrono::nanoseconds(0);
  // 8 data bits, no parity and one stop bit make 10 bits per character; 7 data bits, even parity
  // and two stop bits make 11.
  const int64_t bits = 1 + dcb.ByteSize + (dcb.Parity != NOPARITY ? 1 : 0) + (dcb.StopBits == ONESTOPBIT ? 1 : 2);
  const int64_t baud = dcb.BaudRate;
  const int64_t lineBits = bits * static_cast<int64_t>(count);
  // Whole seconds and the rest apart: bits * 10^9 could leave 64 bits.
  constexpr int64_t kNanosPerSecond = 1'000'000'000;
  // 1000 characters of 10 bits at 9600 baud are 10000 bits: one whole second and 400 bits over,
  // which add 41,666,666 ns. The remainder is below the rate, so its product fits 64 bits.
  return std::chrono::nanoseconds(lineBits / baud * kNanosPerSecond + lineBits % baud * kNanosPerSecond / baud);
}
}  // namespace posix
}  // namespace platform
