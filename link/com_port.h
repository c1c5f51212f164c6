// One serial device (COM1 to COM50, or up to COM255 once widened) opened
// for exclusive raw use.
#pragma once

#include "platform/serial.h"
#include "platform/win_types.h"

// The window lists COM1 to COM50; the command line takes any port the
// system numbers, as busy machines give adapters higher numbers.
constexpr int32_t kLastListedPort = 50;
constexpr int32_t kLastSystemPort = 255;

class CComPort {
 public:
  CComPort();
  ~CComPort();
  CComPort(const CComPort&) = delete;
  CComPort& operator=(const CComPort&) = delete;

  bool OpenPort(int32_t port, int32_t queueSize, int32_t baudRate, char parity, int32_t dataBits, float stopBits);
  // As OpenPort, but the device named by its path (a COM name works too);
  // Port() stays unset. ReopenPort opens the same device again.
  bool OpenDevice(const char* device, int32_t queueSize, int32_t baudRate, char parity, int32_t dataBits,
                  float stopBits);
  bool ReopenPort();
  // The highest port OpenPort takes (kLastListedPort until changed).
  void SetLastPort(int32_t last) { m_nLastPort = last; }
  int32_t LastPort() const { return m_nLastPort; }
  int32_t ReadData(BYTE* buffer, int32_t count);
  int32_t WriteData(const BYTE* buffer, int32_t count, bool untilAll);
  // As ReadData, but waits in the driver up to limitMs for the first byte:
  // returns at the first byte (with what has come) or with 0 at the limit.
  int32_t ReadWithin(BYTE* buffer, int32_t count, int32_t limitMs);
  void ClosePort();
  void ReleaseHandle();
  const char* GetErrorText() const { return m_szError; }
  HANDLE GetHandle() const { return m_hCom; }
  bool IsOpen() const { return m_hCom != INVALID_HANDLE_VALUE; }
  bool ClearErrors(DWORD* errors, COMSTAT* stat);
  bool SetBufferSizes(int32_t inputSize, int32_t outputSize);
  bool SetParityErrorHandling(int32_t replace, int32_t abort, char errorChar);
  bool SetHardwareFlowControl(int32_t rtsControl, int32_t ctsFlow, int32_t dtrControl, int32_t dsrFlow,
                              int32_t dsrSensitivity);
  bool SetSoftwareFlowControl(int32_t inX, int32_t outX, int32_t continueOnXoff, int32_t discardNull, char xonChar,
                              char xoffChar, char eofChar, char evtChar, uint16_t xonLimit, uint16_t xoffLimit);
  bool SetTimeouts(int32_t readInterval, int32_t readMultiplier, int32_t readConstant, int32_t writeMultiplier,
                   int32_t writeConstant);

  // Line settings, readable for tests and callers (−1 when unset).
  int32_t Port() const { return m_nPort; }
  // What OpenPort or OpenDevice opened, kept for ReopenPort; "" once closed.
  const char* Device() const { return m_szDevice; }
  int32_t BaudRate() const { return m_nBaudRate; }
  int32_t Parity() const { return m_nParity; }
  int32_t DataBits() const { return m_nDataBits; }
  int32_t StopBits() const { return m_nStopBits; }
  int32_t BufferSize() const { return m_nBufferSize; }

 private:
  // Steps of OpenPort, OpenDevice and WriteData.
  bool OpenNamed(int32_t port, const char* device, int32_t queueSize, int32_t baudRate, char parity,
                 int32_t dataBits, float stopBits);
  bool ConfigureLine();
  // Line settings, time-outs, queues and purge of a freshly opened handle.
  bool PrepareHandle();
  // The checks of ReadData and ReadWithin; false after setting the text.
  bool ReadArgumentsOk(const BYTE* buffer, int32_t count);
  void ResetAfterFailedOpen();
  void ClearLineSettings();
  int32_t WriteOnce(const BYTE* buffer, int32_t count);
  // Not open, GetCommState, change, SetCommState; the texts name the caller.
  template <typename Change>
  bool ChangeLineSettings(const char* notOpenText, const char* getFailedFormat, const char* setFailedFormat,
                          Change change);

  int32_t m_nPort;
  int32_t m_nBaudRate;
  int32_t m_nParity;
  int32_t m_nDataBits;
  int32_t m_nStopBits;
  HANDLE m_hCom;
  int32_t m_nBufferSize;
  int32_t m_nLastPort = kLastListedPort;
  char m_szDevice[4096];  // what the system opens: "COMn", "\\.\COMn" or a path
  char m_szError[1024];
};
