#include "app/link_control.h"

#include "app/download_control.h"
#include "protocol/flow.h"
#include "state/globals.h"

namespace {
bool NetUp() { return theApp.m_bNetConnected.load() == 1; }
bool SerialUp() { return theApp.m_bComOpen.load() == 1; }
// Another thread's worker owns the link; the worker itself reopens it
// between the rounds of its download.
bool HeldByWorker() { return IsWorkerActive() && !OnWorkerThread(); }

// Opens the serial link with open(), once neither the worker nor the TCP
// link holds the unit.
template <typename OpenPort>
LinkResult OpenSerialWith(OpenPort open) {
  if (HeldByWorker()) return {false, kTextWorkerBusy};
  if (NetUp()) return {false, kTextCloseNetFirst};
  if (open() == 0) return {false, kTextSerialOpenFailed};
  theApp.m_bComOpen.store(1);
  return {true, kTextSerialOpened};
}
}  // namespace

int32_t LinkRetryPauseMs(int32_t failedTries) {
  constexpr int32_t kFirstPauseMs = 100;
  constexpr int32_t kLongestPauseMs = 1000;
  int32_t pause = kFirstPauseMs;
  for (int32_t i = 1; i < failedTries && pause < kLongestPauseMs; ++i) pause *= 2;
  return pause < kLongestPauseMs ? pause : kLongestPauseMs;
}

LinkResult OpenSerialLink(int32_t port, int32_t baudRate) {
  return OpenSerialWith([&] { return theFlow.Open(port, baudRate, kSerialQueueSize, 0, 0); });
}

LinkResult OpenSerialDevice(const char* device, int32_t baudRate) {
  return OpenSerialWith([&] { return theFlow.CLls::OpenDevice(device, baudRate, kSerialQueueSize, 0, 0); });
}

LinkResult CloseSerialLink() {
  if (HeldByWorker()) return {false, kTextWorkerBusy};
  if (NetUp()) return {false, kTextCloseNetFirst};
  theFlow.CLls::Close();
  theApp.m_bComOpen.store(0);
  return {true, kTextSerialClosed};
}

LinkResult ConnectNet(const char* host, int32_t port) {
  if (HeldByWorker()) return {false, kTextWorkerBusy};
  if (SerialUp()) return {false, kTextCloseSerialFirst};
  if (theApp.m_sock.Connect(host, port) != 1) return {false, kTextNetConnectFailed};
  theApp.m_bNetConnected.store(1);
  return {true, kTextNetConnected};
}

LinkResult DisconnectNet() {
  if (HeldByWorker()) return {false, kTextWorkerBusy};
  if (SerialUp()) return {false, kTextCloseSerialFirst};
  theApp.m_sock.Close();
  theApp.m_bNetConnected.store(0);
  return {true, kTextNetDisconnected};
}
