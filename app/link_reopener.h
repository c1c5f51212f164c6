// Opening a job's link again between its rounds, the way it was first
// opened: the serial port by its COM number or its device path (after a
// re-plug too: the name is opened afresh), or TCP by host and port (a
// converter that frees its one session late is tried again). The protocol
// sees only ILinkReopener (protocol/download_rounds.h).
#pragma once

#include <atomic>
#include <string>

#include "platform/win_types.h"
#include "protocol/download_rounds.h"

// How the link was opened.
struct LinkSettings {
  std::string host;        // TCP when not empty
  int32_t tcpPort = 0;
  int32_t comPort = 0;     // serial by COM number when not 0,
  std::string device;      // else by this device path
  int32_t baudRate = 0;
  std::string name;        // as the operator named it: "COM3", "/dev/ttyUSB0", "192.0.2.7:8899"
};

// What a front end learns of a reopen; every call on the job's thread.
class IReopenWatch {
 public:
  virtual ~IReopenWatch() = default;
  // The status text of each close and open.
  virtual void Status(const char* /*text*/) {}
  // The link is open again.
  virtual void Reopened() {}
  // At least one open failed and no more are tried (time up or stopped).
  virtual void GaveUp() {}
};

// After the link is closed: late answers and a unit's restart die down.
constexpr int32_t kReopenSettleMs = 500;

class CLinkReopener : public ILinkReopener {
 public:
  // running: the job's abort flag; a reopen stops trying once it is cleared.
  CLinkReopener(LinkSettings settings, const std::atomic<BYTE>& running, IReopenWatch* watch = nullptr);

  // Closes whichever link is up, waits kReopenSettleMs and opens the link
  // again, for up to kLinkReturnMs (app/link_control.h) with pauses of
  // LinkRetryPauseMs between tries; each open keeps its own bound on top.
  bool Reopen() override;
  std::string Name() const override { return m_settings.name; }

 private:
  bool OpenOnce();

  LinkSettings m_settings;
  const std::atomic<BYTE>& m_running;
  IReopenWatch* m_watch;
  IReopenWatch m_silent;
};
