/*
 * Drives one serial port through the Windows comm API: it opens the device, sets the line, moves
 * bytes and keeps the text of the last failure. OpenPort and OpenDevice both end in OpenNamed,
 * which checks the arguments, stores them in the members and has PrepareHandle apply them to the
 * new handle. Those stored settings outlive the handle, so after a failed write, which closes it,
 * ReopenPort can build an equal one without being told anything again. ClosePort forgets settings
 * and text alike. The later Set methods change only the current handle, so a reopened port is back
 * at the settings of its opening.
 */
#include "link/com_port.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "link/trace.h"
#include "util/pack.h"

namespace {
// Marks a setting that holds no value. It must stay negative, because NOPARITY and ONESTOPBIT are
// both 0 and are valid codes.
constexpr int32_t kUnset = -1;
constexpr int32_t kMinPort = 1;
// From this port on the name needs the device-namespace prefix.
constexpr int32_t kFirstPrefixedPort = 10;
// A rate must match an entry exactly: 9600 passes, 14400 is refused before the device is touched.
constexpr int32_t kBaudRates[] = {110, 300, 1200, 2400, 4800, 9600, 19200,
                                  38400, 57600, 115200, 230400, 460800, 921600};
constexpr int32_t kMinDataBits = 5;
constexpr int32_t kMaxDataBits = 8;

constexpr WORD kXonLimit = 2048;
constexpr WORD kXoffLimit = 512;
// The two characters must differ even while software flow control is off, since Windows refuses a
// DCB in which XonChar equals XoffChar.
constexpr char kXonChar = 0x11;
constexpr char kXoffChar = 0x13;

// Reads return at once; a write of n bytes gives up after 20 * n + 2000 ms.
constexpr DWORD kWriteMultiplierMs = 20;
constexpr DWORD kWriteConstantMs = 2000;
constexpr int32_t kShortWritePauseMs = 50;

bool ListedBaudRate(int32_t rate) {
  for (int32_t listed : kBaudRates) {
    if (listed == rate) return true;
  }
  return false;
}

// Parity letter to parity code; -1 for a letter not in the list.
int32_t ParityCode(char letter) {
  switch (letter) {
    case 'n': case 'N': return NOPARITY;
    case 'o': case 'O': return ODDPARITY;
    case 'e': case 'E': return EVENPARITY;
    case 'm': case 'M': return MARKPARITY;
    case 's': case 'S': return SPACEPARITY;
    default: return -1;
  }
}

// Stop bits to stop-bits code; -1 for anything but exactly 1.0, 1.5 or 2.0.
int32_t StopBitsCode(float stopBits) {
  // Exact comparison is sound here because 1.0, 1.5 and 2.0 have exact float forms. The caller
  // tests for a negative result, not for zero, as ONESTOPBIT is 0.
  if (stopBits == 1.0f) return ONESTOPBIT;
  if (stopBits == 1.5f) return ONE5STOPBITS;
  if (stopBits == 2.0f) return TWOSTOPBITS;
  return -1;
}

void DeviceName(int32_t port, char* out, size_t size) {
  // Port 9 gives COM9 and port 10 gives \\.\COM10. The longest int32_t port makes 17 characters,
  // well within the 32 that OpenPort provides.
  std::snprintf(out, size, port < kFirstPrefixedPort ? "COM%d" : "\\\\.\\COM%d", port);
}

HANDLE OpenNamedDevice(const char* name) {
  // Share mode 0 makes the open exclusive, so a second open fails while one handle lives. Without
  // FILE_FLAG_OVERLAPPED the handle is synchronous, which is why ReadFile can be called with no
  // OVERLAPPED structure.
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Overwrites the fields of a DCB that GetCommState has already filled. Flow control is off in both
// directions and the DTR and RTS lines are held inactive until one of the Set methods changes
// that.
void ApplyOpenSettings(DCB* dcb, int32_t baudRate, int32_t dataBits, int32_t parity, int32_t stopBits) {
  dcb->DCBlength = sizeof(DCB);
  dcb->BaudRate = static_cast<DWORD>(baudRate);
  dcb->fBinary = 1;
  dcb->fParity = 0;  // received parity is not verified, whatever the parity code
  dcb->fOutxCtsFlow = 0;
  dcb->fOutxDsrFlow = 0;
  dcb->fDtrControl = DTR_CONTROL_DISABLE;
  dcb->fDsrSensitivity = 0;
  dcb->fTXContinueOnXoff = 1;
  dcb->fOutX = 0;
  dcb->fInX = 0;
  dcb->fErrorChar = 0;
  dcb->fNull = 0;
  dcb->fRtsControl = RTS_CONTROL_DISABLE;
  // On Windows a line error now stops further reads and writes until ClearCommError is called,
  // which ClearErrors does.
  dcb->fAbortOnError = 1;
  dcb->XonLim = kXonLimit;
  dcb->XoffLim = kXoffLimit;
  dcb->ByteSize = static_cast<BYTE>(dataBits);
  dcb->Parity = static_cast<BYTE>(parity);
  dcb->StopBits = static_cast<BYTE>(stopBits);
  dcb->XonChar = kXonChar;
  dcb->XoffChar = kXoffChar;
  dcb->ErrorChar = 0;
  dcb->EofChar = 0;
  dcb->EvtChar = 0;
}

int LastErrorCode() { return static_cast<int>(GetLastError()); }
}  // namespace

// The failure texts are formatted here so that every one is bounded by the
// buffer and checked against its arguments.
__attribute__((format(printf, 2, 3))) static void FormatError(char (&buffer)[1024], const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The buffer is taken as a reference to an array, so sizeof gives 1024 here and not the size of
  // a pointer. Longer texts are cut off and still end in a NUL.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
}

CComPort::CComPort()
    : m_nPort(kUnset),
      m_nBaudRate(kUnset),
      m_nParity(kUnset),
      m_nDataBits(kUnset),
      m_nStopBits(kUnset),
      m_hCom(INVALID_HANDLE_VALUE),
      m_nBufferSize(kUnset),
      m_szDevice{},
      m_szError{} {}

CComPort::~CComPort() { ClosePort(); }

bool CComPort::OpenPort(int32_t port, int32_t queueSize, int32_t baudRate, char parity, int32_t dataBits,
                        float stopBits) {
  if (port < kMinPort || port > m_nLastPort) {
    FormatError(m_szError, "打开一个串口设备时，端口错误！端口：%d。", port);
    return false;
  }
  char name[32];
  DeviceName(port, name, sizeof name);
  return OpenNamed(port, name, queueSize, baudRate, parity, dataBits, stopBits);
}

bool CComPort::OpenDevice(const char* device, int32_t queueSize, int32_t baudRate, char parity, int32_t dataBits,
                          float stopBits) {
  // The length must leave room for the NUL in m_szDevice. OpenNamed copies the name with snprintf,
  // which would otherwise shorten it silently and open another device.
  if (device == nullptr || device[0] == '\0' || std::strlen(device) >= sizeof m_szDevice) {
    FormatError(m_szError, "打开一个串口设备时，设备名错误！");
    return false;
  }
  // A device opened by name has no port number, so m_nPort stays at kUnset.
  return OpenNamed(kUnset, device, queueSize, baudRate, parity, dataBits, stopBits);
}

// The checks down to the parity letter come before any member except the error text is written, so
// a refused call leaves the settings of a port that is already open intact. From the first
// assignment on, each failure has to go through ResetAfterFailedOpen. Values are checked one by
// one; whether data bits and stop bits go together is left to SetCommState.
bool CComPort::OpenNamed(int32_t port, const char* device, int32_t queueSize, int32_t baudRate, char parity,
                         int32_t dataBits, float stopBits) {
  if (!ListedBaudRate(baudRate)) {
    FormatError(m_szError, "打开一个串口设备时，每秒位数错误！位数：%d。", baudRate);
    return false;
  }
  if (dataBits < kMinDataBits || dataBits > kMaxDataBits) {
    FormatError(m_szError, "打开一个串口设备时，数据位错误！位数：%d。", dataBits);
    return false;
  }
  if (queueSize < 1) {
    FormatError(m_szError, "打开一个串口设备时，收发缓存大小错误！位数：%d。", queueSize);
    return false;
  }
  if (IsOpen()) {
    FormatError(m_szError, "打开一个串口设备时，串口设备已经打开。");
    return false;
  }
  const int32_t parityCode = ParityCode(parity);
  if (parityCode < 0) {
    FormatError(m_szError, "打开一个串口设备时，奇偶校验错误！校验：%c。", parity);
    return false;
  }
  m_nPort = port;
  // Kept as a copy because OpenPort's name is a local buffer, while ReopenPort needs the name long
  // after that call.
  std::snprintf(m_szDevice, sizeof m_szDevice, "%s", device);
  m_nBaudRate = baudRate;
  m_nParity = parityCode;
  m_nDataBits = dataBits;
  m_nBufferSize = queueSize;

  m_nStopBits = StopBitsCode(stopBits);
  if (m_nStopBits < 0) {
    FormatError(m_szError, "打开一个串口设备时，停止位错误！位数：%.1f。", static_cast<double>(stopBits));
    ResetAfterFailedOpen();
    return false;
  }
  m_hCom = OpenNamedDevice(m_szDevice);
  if (m_hCom == INVALID_HANDLE_VALUE) {
    FormatError(m_szError, "打开一个串口设备时，创建串口句柄错误！错误：%d", LastErrorCode());
    ResetAfterFailedOpen();
    return false;
  }
  if (!PrepareHandle()) {
    ResetAfterFailedOpen();
    return false;
  }
  return true;
}

bool CComPort::PrepareHandle() {
  if (!ConfigureLine()) return false;
  // The sizes are a recommendation to the driver, so the open goes on whatever this call returns.
  SetupComm(m_hCom, static_cast<DWORD>(m_nBufferSize), static_cast<DWORD>(m_nBufferSize));
  // Drops what the queues already hold, so that bytes from before the open are not read as the
  // answer to the first request.
  PurgeComm(m_hCom, PURGE_TXCLEAR | PURGE_RXCLEAR);
  return true;
}

bool CComPort::ConfigureLine() {
  DCB dcb{};
  // Reading the current state first keeps the driver's own values in the DCB fields that
  // ApplyOpenSettings does not set.
  if (!GetCommState(m_hCom, &dcb)) {
    FormatError(m_szError, "打开一个串口设备时，获得串口设置信息错误！错误：%d", LastErrorCode());
    return false;
  }
  ApplyOpenSettings(&dcb, m_nBaudRate, m_nDataBits, m_nParity, m_nStopBits);
  if (!SetCommState(m_hCom, &dcb)) {
    FormatError(m_szError, "打开一个串口设备时，设置串口设置信息错误！错误：%d", LastErrorCode());
    return false;
  }
  // MAXDWORD as the interval with both read totals 0 is the Windows setting for a read that
  // returns at once with whatever has arrived, even nothing. The last two values limit writes: 100
  // bytes get 20 * 100 + 2000 = 4000 ms.
  COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, kWriteMultiplierMs, kWriteConstantMs};
  if (!SetCommTimeouts(m_hCom, &timeouts)) {
    FormatError(m_szError, "打开一个串口设备时，设置串口超时时间错误！错误：%d", LastErrorCode());
    return false;
  }
  return true;
}

// Leaves m_szError alone, so the caller can still read why the open failed.
void CComPort::ResetAfterFailedOpen() {
  ReleaseHandle();
  ClearLineSettings();
}

void CComPort::ClearLineSettings() {
  m_nPort = kUnset;
  m_szDevice[0] = '\0';
  m_nBaudRate = kUnset;
  m_nParity = kUnset;
  m_nDataBits = kUnset;
  m_nStopBits = kUnset;
}

// Works from the members the last successful open stored. On failure the handle is closed but the
// settings stay, so the call can be repeated.
bool CComPort::ReopenPort() {
  // The old handle has to go first: devices are opened unshared, and a handle still held would
  // make the new open fail.
  ReleaseHandle();
  m_hCom = OpenNamedDevice(m_szDevice);
  if (m_hCom == INVALID_HANDLE_VALUE) {
    FormatError(m_szError, "打开一个串口设备时，创建串口句柄错误！错误：%d", LastErrorCode());
    return false;
  }
  // A new handle has the system's time-outs (on Windows all zero: a read
  // would wait for every byte it asks for) and whatever line settings the
  // adapter came with.
  if (!PrepareHandle()) {
    ReleaseHandle();
    return false;
  }
  return true;
}

bool CComPort::ReadArgumentsOk(const BYTE* buffer, int32_t count) {
  if (buffer == nullptr) {
    FormatError(m_szError, "往串口设备读数据时，输出数据缓存为空。");
    return false;
  }
  if (count < 0) {
    FormatError(m_szError, "往串口设备读数据时，获取数据的大小错误，大小：%d", count);
    return false;
  }
  if (!IsOpen()) {
    FormatError(m_szError, "往串口设备读数据时，串口设备还没有打开。");
    return false;
  }
  return true;
}

// Returns the bytes read, 0 when none were waiting under the time-outs set at opening, or -1 on
// failure. A failed read keeps the handle, unlike a failed write.
int32_t CComPort::ReadData(BYTE* buffer, int32_t count) {
  if (!ReadArgumentsOk(buffer, count)) return -1;
  DWORD done = 0;
  if (!ReadFile(m_hCom, buffer, static_cast<DWORD>(count), &done, nullptr)) {
    FormatError(m_szError, "往串口设备读数据时，读数据错误，错误：%d", LastErrorCode());
    return -1;
  }
  TraceBytes(TraceLink::kSerial, TraceDirection::kReceived, buffer, static_cast<int32_t>(done));
  return static_cast<int32_t>(done);
}

int32_t CComPort::ReadWithin(BYTE* buffer, int32_t count, int32_t limitMs) {
  if (!ReadArgumentsOk(buffer, count)) return -1;
  DWORD done = 0;
  // A negative limit counts as 0; cast directly, -1 would become a wait of some 49 days.
  const DWORD limit = static_cast<DWORD>(limitMs < 0 ? 0 : limitMs);
  if (!ReadCommWithin(m_hCom, buffer, static_cast<DWORD>(count), &done, limit)) {
    FormatError(m_szError, "往串口设备读数据时，读数据错误，错误：%d", LastErrorCode());
    return -1;
  }
  TraceBytes(TraceLink::kSerial, TraceDirection::kReceived, buffer, static_cast<int32_t>(done));
  return static_cast<int32_t>(done);
}

// With untilAll false this is a single write, which may be short. Otherwise it repeats for the
// remainder: if 60 of 100 bytes are taken, it pauses 50 ms and asks for the other 40. A failure on
// the way returns -1, even when earlier rounds sent bytes.
int32_t CComPort::WriteData(const BYTE* buffer, int32_t count, bool untilAll) {
  if (buffer == nullptr) {
    FormatError(m_szError, "往串口设备写数据时，输入数据缓存为空。");
    return -1;
  }
  if (count < 0) {
    FormatError(m_szError, "往串口设备写数据时，输入数据大小错误，大小：%d", count);
    return -1;
  }
  if (!IsOpen()) {
    FormatError(m_szError, "往串口设备写数据时，串口设备还没有打开。");
    return -1;
  }
  if (!untilAll) return WriteOnce(buffer, count);

  int32_t written = 0;
  while (written < count) {
    const int32_t asked = count - written;
    const int32_t done = WriteOnce(buffer + written, asked);
    if (done < 0) return -1;
    // A whole write time-out without a single byte taken: the device is
    // stuck, and waiting on would never end. Report the short count.
    if (done == 0) return written;
    written += done;
    if (done < asked) SleepMs(kShortWritePauseMs);
  }
  return written;
}

int32_t CComPort::WriteOnce(const BYTE* buffer, int32_t count) {
  DWORD done = 0;
  // Returns once the frame has left the line, so that an answer limit
  // counted from here is the unit's time, not the frame's.
  if (!SendCommBytes(m_hCom, buffer, static_cast<DWORD>(count), &done)) {
    // The error code is fetched before ReleaseHandle, since CloseHandle may replace it.
    FormatError(m_szError, "往串口设备写数据时，写数据错误，错误：%d", LastErrorCode());
    // Only the handle is dropped. The settings remain for ReopenPort, and later reads and writes
    // need a new handle first.
    ReleaseHandle();
    return -1;
  }
  TraceBytes(TraceLink::kSerial, TraceDirection::kSent, buffer, static_cast<int32_t>(done));
  return static_cast<int32_t>(done);
}

void CComPort::ClosePort() {
  ReleaseHandle();
  ClearLineSettings();
  std::memset(m_szError, 0, sizeof m_szError);
}

void CComPort::ReleaseHandle() {
  // Resetting the member afterwards makes a second call harmless, as when the destructor runs
  // after ClosePort.
  if (m_hCom != INVALID_HANDLE_VALUE) CloseHandle(m_hCom);
  m_hCom = INVALID_HANDLE_VALUE;
}

// Reports failure only through its result and does not touch m_szError.
bool CComPort::ClearErrors(DWORD* errors, COMSTAT* stat) {
  if (errors == nullptr || stat == nullptr) return false;
  return ClearCommError(m_hCom, errors, stat) != FALSE;
}

// m_nBufferSize is not updated, so ReopenPort goes back to the queue size given at opening.
bool CComPort::SetBufferSizes(int32_t inputSize, int32_t outputSize) {
  if (inputSize < 1 || outputSize < 1) {
    FormatError(m_szError, "设置串口设备读写缓存的大小时，参数错误，ReadBufferSize = %d, WriteBufferSize = %d",
                inputSize, outputSize);
    return false;
  }
  if (!IsOpen()) {
    FormatError(m_szError, "设置串口设备读写缓存的大小时，串口设备还没有打开。");
    return false;
  }
  if (!SetupComm(m_hCom, static_cast<DWORD>(inputSize), static_cast<DWORD>(outputSize))) {
    FormatError(m_szError, "设置串口设备读写缓存的大小时，设置串口缓存大小错误！错误：%d", LastErrorCode());
    return false;
  }
  return true;
}

// Reads the line state, lets change edit it and writes it back, so fields that change does not
// touch keep their values. Both failure formats must contain exactly one %d, for the error code.
// They bypass FormatError because its format check needs literals.
template <typename Change>
bool CComPort::ChangeLineSettings(const char* notOpenText, const char* getFailedFormat, const char* setFailedFormat,
                                  Change change) {
  if (!IsOpen()) {
    FormatError(m_szError, "%s", notOpenText);
    return false;
  }
  DCB dcb{};
  if (!GetCommState(m_hCom, &dcb)) {
    std::snprintf(m_szError, sizeof m_szError, getFailedFormat, LastErrorCode());
    return false;
  }
  change(dcb);
  if (!SetCommState(m_hCom, &dcb)) {
    std::snprintf(m_szError, sizeof m_szError, setFailedFormat, LastErrorCode());
    return false;
  }
  return true;
}

bool CComPort::SetParityErrorHandling(int32_t replace, int32_t abort, char errorChar) {
  return ChangeLineSettings("设置校验错误处理时，串口设备还没有打开。",
                            "设置校验错误处理时，获得串口设置信息错误！错误：%d",
                            "设置校验错误处理时，设置串口设置信息错误！错误：%d", [&](DCB& dcb) {
                              // The mask keeps the lowest bit, so 2 means off and 3 means on.
                              dcb.fErrorChar = replace & 1;
                              dcb.fAbortOnError = abort & 1;
                              dcb.ErrorChar = errorChar;
                            });
}

bool CComPort::SetHardwareFlowControl(int32_t rtsControl, int32_t ctsFlow, int32_t dtrControl, int32_t dsrFlow,
                                      int32_t dsrSensitivity) {
  return ChangeLineSettings("设置硬件流控制时，串口设备还没有打开。",
                            "设置硬件流控制时，获得串口设置信息错误！错误：%d",
                            "设置硬件流控制时，设置串口设置信息错误！错误：%d", [&](DCB& dcb) {
                              // RTS and DTR control are two-bit fields with values 0 to 3, whereas
                              // the other three settings are plain switches.
                              dcb.fRtsControl = rtsControl & 3;
                              dcb.fOutxCtsFlow = ctsFlow & 1;
                              dcb.fDtrControl = dtrControl & 3;
                              dcb.fOutxDsrFlow = dsrFlow & 1;
                              dcb.fDsrSensitivity = dsrSensitivity & 1;
                            });
}

bool CComPort::SetSoftwareFlowControl(int32_t inX, int32_t outX, int32_t continueOnXoff, int32_t discardNull,
                                      char xonChar, char xoffChar, char eofChar, char evtChar, uint16_t xonLimit,
                                      uint16_t xoffLimit) {
  return ChangeLineSettings("设置软件流控制时，串口设备还没有打开。",
                            "设置软件流控制时，获得串口设置信息错误！错误：%d",
                            "设置软件流控制时，设置串口设置信息错误！错误：%d", [&](DCB& dcb) {
                              dcb.fInX = inX & 1;
                              dcb.fOutX = outX & 1;
                              dcb.fTXContinueOnXoff = continueOnXoff & 1;
                              dcb.fNull = discardNull & 1;
                              dcb.XonChar = xonChar;
                              dcb.XoffChar = xoffChar;
                              dcb.EofChar = eofChar;
                              dcb.EvtChar = evtChar;
                              dcb.XonLim = xonLimit;
                              dcb.XoffLim = xoffLimit;
                            });
}

bool CComPort::SetTimeouts(int32_t readInterval, int32_t readMultiplier, int32_t readConstant,
                           int32_t writeMultiplier, int32_t writeConstant) {
  // Negative values are refused because the cast to DWORD would make them huge. This also means
  // the MAXDWORD interval that ConfigureLine uses cannot be set from here. Once changed, ReadData
  // may wait for bytes instead of returning at once.
  if (readInterval < 0 || readMultiplier < 0 || readConstant < 0 || writeMultiplier < 0 || writeConstant < 0) {
    FormatError(m_szError,
                "设置串口设备读写超时的参数时，参数错误，ReadIntervalTimeout = %d, ReadTotalTimeoutMultiplier = %d, "
                "ReadTotalTimeoutConstant = %d, WriteTotalTimeoutMultiplier = %d, WriteTotalTimeoutConstant = %d",
                readInterval, readMultiplier, readConstant, writeMultiplier, writeConstant);
    return false;
  }
  if (!IsOpen()) {
    FormatError(m_szError, "设置串口设备读写超时的参数时，串口设备还没有打开。");
    return false;
  }
  COMMTIMEOUTS timeouts{static_cast<DWORD>(readInterval), static_cast<DWORD>(readMultiplier),
                        static_cast<DWORD>(readConstant), static_cast<DWORD>(writeMultiplier),
                        static_cast<DWORD>(writeConstant)};
  if (!SetCommTimeouts(m_hCom, &timeouts)) {
    FormatError(m_szError, "设置串口设备读写超时的参数时，设置串口超时时间错误！错误：%d", LastErrorCode());
    return false;
  }
  return true;
}
