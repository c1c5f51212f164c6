// Opening and closing the link to the unit, shared by the window's serial
// and connect handlers and the command-line tool: the same checks, the same
// status texts, the same link flags of theApp. All calls belong to the
// window's thread (or the tool's main thread).
//
// While a download worker is active every call refuses with
// kTextWorkerBusy (app/download_control.h) and changes nothing: the worker
// uses the link and theFlow without a lock. The worker reopens its own link
// between rounds through its job's reopener (app/link_reopener.h), which
// alone uses the worker_link calls.
#pragma once

#include "platform/win_types.h"

// Driver queue size the serial channel is opened with.
constexpr int32_t kSerialQueueSize = 1024;

constexpr const char* kTextCloseNetFirst = "请先关闭网络连接";
constexpr const char* kTextSerialOpenFailed = "打开串口失败";
constexpr const char* kTextSerialOpened = "打开串口成功";
constexpr const char* kTextSerialClosed = "串口已关闭";
constexpr const char* kTextCloseSerialFirst = "请先关闭串口连接";
constexpr const char* kTextNetConnected = "连接天线成功";
constexpr const char* kTextNetConnectFailed = "连接天线失败";
constexpr const char* kTextNetDisconnected = "断开连接成功";

// A link that was up and is to be opened again (between the rounds of a
// download) gets this long to come back: a serial adapter that is plugged
// in again, a TCP converter that frees its single session only a while
// after a close.
constexpr int32_t kLinkReturnMs = 10000;

// The pause before the next try to open such a link again after
// `failedTries` failed ones (from 1): short at first, so that a session
// freed a moment late is taken at once, then longer, up to a second.
int32_t LinkRetryPauseMs(int32_t failedTries);

struct LinkResult {
  bool ok;           // the link is now in the state asked for
  const char* text;  // the status text to show
};

// Opens theFlow's serial channel (COM port number 1..50, a baud rate of the
// serial port's list) and sets m_bComOpen. Refused while the TCP link is up.
LinkResult OpenSerialLink(int32_t port, int32_t baudRate);
// As OpenSerialLink, but the device named by its path.
LinkResult OpenSerialDevice(const char* device, int32_t baudRate);
// Closes the serial channel and clears m_bComOpen. Refused while the TCP link is up.
LinkResult CloseSerialLink();
// Connects theApp.m_sock and sets m_bNetConnected. Refused while the serial port is open.
LinkResult ConnectNet(const char* host, int32_t port);
// Closes theApp.m_sock and clears m_bNetConnected. Refused while the serial port is open.
LinkResult DisconnectNet();

// The same without the worker check: the link a job holds, opened again by
// that job's own reopener (app/link_reopener.cpp) on the job's thread.
namespace worker_link {
LinkResult OpenSerial(int32_t port, int32_t baudRate);
LinkResult OpenSerialDevice(const char* device, int32_t baudRate);
LinkResult CloseSerial();
LinkResult Connect(const char* host, int32_t port);
LinkResult Disconnect();
}  // namespace worker_link
