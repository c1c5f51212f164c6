/*
 * Opens a job's link again from its stored settings. Reopen closes what theApp's flags show as up,
 * waits, then calls OpenOnce until a try succeeds, the time is spent or the running flag is
 * cleared. Result texts go to the watch, which is m_silent when none was given.
 */
#include "app/link_reopener.h"

#include <utility>

#include "app/connect_job.h"
#include "app/link_control.h"
#include "state/globals.h"
#include "util/pack.h"

CLinkReopener::CLinkReopener(LinkSettings settings, const std::atomic<BYTE>& running, IReopenWatch* watch)
    : m_settings(std::move(settings)), m_running(running), m_watch(watch != nullptr ? watch : &m_silent) {}

bool CLinkReopener::OpenOnce() {
  LinkResult result{false, kTextSerialOpenFailed};
  if (!m_settings.host.empty()) {
    result = ConnectWhileRunning(m_settings.host, m_settings.tcpPort, m_running);
  } else if (m_settings.comPort != 0) {
    result = worker_link::OpenSerial(m_settings.comPort, m_settings.baudRate);
  } else {
    result = worker_link::OpenSerialDevice(m_settings.device.c_str(), m_settings.baudRate);
  }
  m_watch->Status(result.text);
  return result.ok;
}

bool CLinkReopener::Reopen() {
  if (theApp.m_bComOpen.load() == 1) m_watch->Status(worker_link::CloseSerial().text);
  if (theApp.m_bNetConnected.load() == 1) m_watch->Status(worker_link::Disconnect().text);
  SleepMs(kReopenSettleMs);
  const DWORD began = MonotonicMs();
  bool failedOnce = false;
  for (int32_t failed = 1; m_running.load() == 1; ++failed) {
    if (OpenOnce()) {
      m_watch->Reopened();
      return true;
    }
    failedOnce = true;
    // A serial device may come back, a TCP session be freed late.
    const int32_t left = MsLeft(began, kLinkReturnMs);
    if (left == 0) break;
    const int32_t pause = LinkRetryPauseMs(failed);
    // With 300 ms left and a pause of 1000 it sleeps 300, which leaves room for one last try.
    SleepMs(pause < left ? pause : left);
  }
  // A flag cleared before the first try reports nothing, since no open failed.
  if (failedOnce) m_watch->GaveUp();
  return false;
}
