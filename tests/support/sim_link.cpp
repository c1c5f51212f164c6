/*
 * Joins a simulated unit to the tool's own link code. Start brings up only the chosen server and
 * then connects the tool to it; both servers share one unit, which is therefore declared first.
 */
#include "support/sim_link.h"

#include <gtest/gtest.h>

#include "state/globals.h"
#include "support/test_ports.h"

namespace {
constexpr int32_t kTestBaudRate = 57600;
}

const char* TestLinkName(TestLink link) { return link == TestLink::kTcp ? "Tcp" : "Serial"; }

LinkResult OpenToolLink(TestLink link, uint16_t tcpPort, const std::string& devicePath) {
  if (link == TestLink::kTcp) return ConnectNet("127.0.0.1", tcpPort);
  return OpenSerialLink(MapTestPort(devicePath), kTestBaudRate);
}

SimLink::SimLink(const sim::UnitConfig& config) : m_unit(config), m_tcp(m_unit), m_pty(m_unit) {}

SimLink::~SimLink() {
  // The tool's side closes first, while the server still runs.
  CloseToolLink();
  m_tcp.Stop();
  m_pty.Stop();
}

LinkResult SimLink::Start(TestLink link) {
  std::string error;
  const bool served = link == TestLink::kTcp ? m_tcp.Start("127.0.0.1", 0, &error) : m_pty.Start(0, &error);
  if (!served) {
    // The test is marked failed here, and the caller also gets a failed result.
    ADD_FAILURE() << "simulated unit did not start: " << error;
    return {false, "no unit"};
  }
  return OpenToolLink(link, m_tcp.Port(), m_pty.DevicePath());
}

void SimLink::CloseToolLink() {
  if (theApp.m_bComOpen.load() == 1) CloseSerialLink();
  if (theApp.m_bNetConnected.load() == 1) DisconnectNet();
}
