// The simulated unit on a real link for tests: served over TCP on
// 127.0.0.1 or over a pseudo-terminal, with the tool's link opened to it
// through the window's own link logic.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "app/link_control.h"
#include "sim/pty_server.h"
#include "sim/tcp_server.h"
#include "sim/unit.h"

enum class TestLink { kTcp, kSerial };
const char* TestLinkName(TestLink link);
inline void PrintTo(TestLink link, std::ostream* os) { *os << TestLinkName(link); }

class SimLink {
 public:
  explicit SimLink(const sim::UnitConfig& config = sim::UnitConfig());
  ~SimLink();
  SimLink(const SimLink&) = delete;
  SimLink& operator=(const SimLink&) = delete;

  // Serves the unit on the given link and opens the tool's link to it.
  LinkResult Start(TestLink link);
  // Closes the tool's link (the unit keeps running).
  void CloseToolLink();

  sim::Unit& unit() { return m_unit; }
  uint16_t TcpPort() const { return m_tcp.Port(); }
  const std::string& DevicePath() const { return m_pty.DevicePath(); }

 private:
  sim::Unit m_unit;
  sim::TcpServer m_tcp;
  sim::PtyServer m_pty;
};

// A link open to a scripted unit or any other peer, through link_control.
LinkResult OpenToolLink(TestLink link, uint16_t tcpPort, const std::string& devicePath);
