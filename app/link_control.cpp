#include "app/link_control.h"

#include "app/download_control.h"
#include "protocol/flow.h"
#include "state/globals.h"

namespace {
bool NetUp() { return theApp.m_bNetConnected.load() == 1; }
bool SerialUp() { return theApp.m_bComOpen.load() == 1; }
// The worker owns the link while it runs; it reopens it only through its
// job's reopener (the WorkerLink calls below).
bool HeldByWorker() { return IsWorkerActive(); }

// Opens the serial link with open(), once the TCP link no longer holds the unit.
template <typename OpenPort>
LinkResult OpenSerialWith(OpenPort open) {
  if (NetUp()) return {false, kTextCloseNetFirst};
  if (open() == 0) return {false, kTextSerialOpenFailed};
  theApp.m_bComOpen.store(1);
  return {true, kTextSerialOpened};
}
}  // namespace

namespace worker_link {
LinkResult OpenSerial(int32_t port, int32_t baudRate) {
  return OpenSerialWith([&] { return theFlow.Open(port, baudRate, kSerialQueueSize, 0, 0); });
}

LinkResult OpenSerialDevice(const char* device, int32_t baudRate) {
  return OpenSerialWith([&] { return theFlow.CLls::OpenDevice(device, baudRate, kSerialQueueSize, 0, 0); });
}

LinkResult CloseSerial() {
  if (NetUp()) return {false, kTextCloseNetFirst};
  theFlow.CLls::Close();
  theApp.m_bComOpen.store(0);
  return {true, kTextSerialClosed};
}

LinkResult Connect(const char* host, int32_t port) {
  if (SerialUp()) return {false, kTextCloseSerialFirst};
  if (theApp.m_sock.Connect(host, port) != 1) return {false, kTextNetConnectFailed};
  theApp.m_bNetConnected.store(1);
  return {true, kTextNetConnected};
}

LinkResult Disconnect() {
  if (SerialUp()) return {false, kTextCloseSerialFirst};
  theApp.m_sock.Close();
  theApp.m_bNetConnected.store(0);
  return {true, kTextNetDisconnected};
}
}  // namespace worker_link

int32_t LinkRetryPauseMs(int32_t failedTries) {
  constexpr int32_t kFirstPauseMs = 100;
  constexpr int32_t kLongestPauseMs = 1000;
  int32_t pause = kFirstPauseMs;
  for (int32_t i = 1; i < failedTries && pause < kLongestPauseMs; ++i) pause *= 2;
  return pause < kLongestPauseMs ? pause : kLongestPauseMs;
}

LinkResult OpenSerialLink(int32_t port, int32_t baudRate) {
  if (HeldByWorker()) return {false, kTextWorkerBusy};
  return worker_link::OpenSerial(port, baudRate);
}

LinkResult OpenSerialDevice(const char* device, int32_t baudRate) {
  if (HeldByWorker()) return {false, kTextWorkerBusy};
  return worker_link::OpenSerialDevice(device, baudRate);
}

LinkResult CloseSerialLink() {
  if (HeldByWorker()) return {false, kTextWorkerBusy};
  return worker_link::CloseSerial();
}

LinkResult ConnectNet(const char* host, int32_t port) {
  if (HeldByWorker()) return {false, kTextWorkerBusy};
  return worker_link::Connect(host, port);
}

LinkResult DisconnectNet() {
  if (HeldByWorker()) return {false, kTextWorkerBusy};
  return worker_link::Disconnect();
}
