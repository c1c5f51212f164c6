// Serial devices: the communications calls of the desktop platform the tool
// was designed for, on POSIX terminals (platform/serial.h adds what both
// sides implement beyond them).
//
// Error model: every BOOL call returns FALSE on failure and leaves a code
// for GetLastError(); CreateFileA returns INVALID_HANDLE_VALUE instead. The
// codes come from platform::ErrorFromErrno, plus ERROR_ACCESS_DENIED for a
// device that is already in use, ERROR_DEVICE_NOT_CONNECTED for a device
// that went away (hang-up) and ERROR_OPERATION_ABORTED for a read or write
// refused after a line error while fAbortOnError is set.
//
// Threads: a handle may be used from any thread, but not by two at once
// (callers hold their own lock around reads and writes).
//
// Time: all time-outs are in milliseconds. No call waits without bound:
// reads return at once unless read time-outs ask for a wait, writes end
// when their bytes are sent or at their write time-out.
//
// Device names: "COMn" and "\\.\COMn" (n from 1) go through the port map,
// a folder of symbolic links com1, com2, ... (PortMapDir()); a number with
// no entry there means /dev/ttyS<n-1>. Any other name is a path.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/handles.h"

// CreateFileA arguments.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u

// DCB.Parity
#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define MARKPARITY 3
#define SPACEPARITY 4

// DCB.StopBits
#define ONESTOPBIT 0
#define ONE5STOPBITS 1
#define TWOSTOPBITS 2

// DCB.fDtrControl
#define DTR_CONTROL_DISABLE 0x00
#define DTR_CONTROL_ENABLE 0x01
#define DTR_CONTROL_HANDSHAKE 0x02

// DCB.fRtsControl
#define RTS_CONTROL_DISABLE 0x00
#define RTS_CONTROL_ENABLE 0x01
#define RTS_CONTROL_HANDSHAKE 0x02
#define RTS_CONTROL_TOGGLE 0x03

// PurgeComm flags.
#define PURGE_TXABORT 0x0001u
#define PURGE_RXABORT 0x0002u
#define PURGE_TXCLEAR 0x0004u
#define PURGE_RXCLEAR 0x0008u

// ClearCommError line-error mask.
#define CE_RXOVER 0x0001u
#define CE_OVERRUN 0x0002u
#define CE_RXPARITY 0x0004u
#define CE_FRAME 0x0008u
#define CE_BREAK 0x0010u

// Line settings of an open device.
struct DCB {
  DWORD DCBlength;
  DWORD BaudRate;
  DWORD fBinary : 1;
  DWORD fParity : 1;
  DWORD fOutxCtsFlow : 1;
  DWORD fOutxDsrFlow : 1;
  DWORD fDtrControl : 2;
  DWORD fDsrSensitivity : 1;
  DWORD fTXContinueOnXoff : 1;
  DWORD fOutX : 1;
  DWORD fInX : 1;
  DWORD fErrorChar : 1;
  DWORD fNull : 1;
  DWORD fRtsControl : 2;
  DWORD fAbortOnError : 1;
  DWORD fDummy2 : 17;
  WORD wReserved;
  WORD XonLim;
  WORD XoffLim;
  BYTE ByteSize;
  BYTE Parity;
  BYTE StopBits;
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  WORD wReserved1;
};
static_assert(sizeof(DCB) == 28, "DCB keeps the 28-byte layout callers put in DCBlength");

// Read and write time-outs, milliseconds; a new handle starts with all
// zero. Reads:
// - ReadIntervalTimeout = MAXDWORD and both totals 0: return at once with
//   what has arrived;
// - ReadIntervalTimeout = ReadTotalTimeoutMultiplier = MAXDWORD and a
//   constant between: wait up to the constant for the first byte;
// - otherwise wait until all bytes are in, the total (multiplier * n +
//   constant) has passed, or no byte came for ReadIntervalTimeout (once
//   bytes flow; 0 = no such limit). A total of 0 does not mean "no limit"
//   here: such a read returns at once.
// A write of n bytes ends after WriteTotalTimeoutMultiplier * n +
// WriteTotalTimeoutConstant ms and reports the bytes written so far; with
// both 0 it ends once the device has taken nothing for 5 seconds. Bytes the
// driver has taken count as written even when the time-out comes before
// they are on the line.
struct COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
};

// Device status read by ClearCommError. Only the two queue counts are
// filled; the hold flags are always 0 on this platform.
struct COMSTAT {
  DWORD fCtsHold : 1;
  DWORD fDsrHold : 1;
  DWORD fRlsdHold : 1;
  DWORD fXoffHold : 1;
  DWORD fXoffSent : 1;
  DWORD fEof : 1;
  DWORD fTxim : 1;
  DWORD fReserved : 25;
  DWORD cbInQue;
  DWORD cbOutQue;
};

// Opens a serial device by name. Only OPEN_EXISTING is supported, with no
// template and no overlapped flag. A serial device is always opened for
// exclusive use, whatever the share mode: a second open of the same device,
// from this process or another, fails with ERROR_ACCESS_DENIED until the
// first handle is closed with CloseHandle. Exclusive means against other
// openers that lock (this tool) or, for users other than root, that open
// after us; a program that already held the device open unlocked keeps it
// (see platform::OtherHolders).
// The device is raw from the open on, whatever state it was found in: no
// echo, no line editing, no output processing, no software flow control,
// the rate and character frame as found. Where the driver has a low-latency
// mode (USB adapters that hold received bytes for a few milliseconds), it
// is switched on; where it has none the open goes on without it.
// A terminal that is no serial line (platform::posix::TerminalOnly), or that
// is this process's own (its controlling terminal or a standard stream, by
// device number: platform::posix::OwnTerminal), is refused with
// ERROR_NOT_SUPPORTED before anything is changed on it.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, void* security, DWORD creation, DWORD flags,
                   HANDLE templateFile);

BOOL GetCommState(HANDLE h, DCB* dcb);
// Applies the line settings: raw bytes, receiver on, modem lines ignored
// (CLOCAL), flow control only where asked (CTS/RTS -> CRTSCTS, XON/XOFF ->
// IXON/IXOFF). 1.5 stop bits become two stop bits (the terminal layer has
// no 1.5), and GetCommState still reports ONE5STOPBITS. Unknown baud rates,
// ByteSize outside 5..8, Parity above 4, StopBits above 2 or equal XON and
// XOFF characters fail with ERROR_INVALID_PARAMETER.
BOOL SetCommState(HANDLE h, DCB* dcb);
BOOL GetCommTimeouts(HANDLE h, COMMTIMEOUTS* timeouts);
BOOL SetCommTimeouts(HANDLE h, COMMTIMEOUTS* timeouts);
// The terminal layer sizes its own queues: the sizes are only recorded.
BOOL SetupComm(HANDLE h, DWORD inQueue, DWORD outQueue);
BOOL PurgeComm(HANDLE h, DWORD flags);
// Synchronous transfer; *done (may be null) gets the count of bytes moved,
// also on failure. overlapped must be null.
BOOL ReadFile(HANDLE h, void* buffer, DWORD count, DWORD* done, void* overlapped);
// Returns once the bytes have left the line: the driver's output queue is
// empty and their time on the wire at the current rate and character frame
// has passed since the call began (a pty sends at once, so there that time
// alone sets the pace), or at the write time-out.
BOOL WriteFile(HANDLE h, const void* buffer, DWORD count, DWORD* done, void* overlapped);
// Waits until at least one received byte can be read, at most limitMs.
// TRUE as soon as one can (also when it was already there); FALSE when the
// limit passed with none. FALSE at once for a bad handle
// (ERROR_INVALID_HANDLE) or a device that went away
// (ERROR_DEVICE_NOT_CONNECTED): a caller that loops keeps its own pace.
// Reads nothing and leaves the read time-outs alone.
BOOL WaitCommInput(HANDLE h, DWORD limitMs);
// Reports and acknowledges line errors (CE_* mask) and fills the queue
// counts; both pointers may be null.
BOOL ClearCommError(HANDLE h, DWORD* errors, COMSTAT* stat);

namespace platform {
// Whether COM names go through a port-map folder (not on Windows, where
// the system names its ports).
constexpr bool kHasPortMap = true;

// PortMapDir: $LORVANE_PORTS when set and not empty, else
// $HOME/.config/lorvane/ports, read again at every call.
// ResolvePortName goes through the port map (see the top of this file). An
// entry there counts even when its link is dangling, so an unplugged
// adapter never falls back to a built-in /dev/ttyS port.
// PortProbeOpen also fails with ENODEV for a /dev/ttyS* node without a UART
// behind it (the driver reports port type "unknown", or a zero-length read
// fails with EIO).
}  // namespace platform
