/*
 * Chooses between the TCP and the serial link by whether a host was given, and passes on the
 * status texts and failure reasons. Opening, the reopener's settings and the failure text all make
 * that same choice, so they must change together. Closing goes by the link state in theApp
 * instead.
 */
#include "cli/cli_link.h"

#include "app/link_control.h"
#include "cli/failure_detail.h"
#include "cli/serial_open.h"
#include "platform/sockets.h"
#include "state/globals.h"

namespace {

std::string TcpFailure(const CliOptions& o) {
  in_addr address{};
  // A numeric address short-circuits the lookup; a name is looked up again here to tell an unknown
  // name from a failed connection.
  if (inet_addr(o.host.c_str()) == INADDR_NONE && !winsock::LookupHostV4(o.host.c_str(), &address)) {
    return "name not found: unknown host '" + o.host + "'; check the name or give the unit's IPv4 address";
  }
  return ConnectFailureReason(theApp.m_sock.GetConnectFailure(), o.host, o.tcpPort, winsock::kConnectLimitMs);
}

bool ConnectTcp(const CliOptions& o, TerminalView* view, std::string* reason) {
  const LinkResult result = ConnectNet(o.host.c_str(), o.tcpPort);
  // Shown before the result is tested, so a failed attempt leaves its status text too.
  view->ShowStatus(result.text);
  if (result.ok) return true;
  *reason = TcpFailure(o);
  return false;
}

}  // namespace

bool OpenCliLink(const CliOptions& options, TerminalView* view, std::string* reason,
                 std::vector<std::string>* warnings) {
  return options.host.empty() ? OpenSerial(options, view, reason, warnings) : ConnectTcp(options, view, reason);
}

void CloseCliLink(TerminalView* view) {
  if (theApp.m_bComOpen.load() == 1) view->ShowStatus(CloseSerialLink().text);
  if (theApp.m_bNetConnected.load() == 1) view->ShowStatus(DisconnectNet().text);
}

LinkSettings CliLinkSettings(const CliOptions& o) {
  if (o.host.empty()) return SerialSettings(o);
  LinkSettings settings;
  settings.host = o.host;
  settings.tcpPort = o.tcpPort;
  settings.name = o.host + ":" + std::to_string(o.tcpPort);
  return settings;
}

std::string CliLinkFailure(const CliOptions& o) { return o.host.empty() ? SerialOpenFailure(o) : TcpFailure(o); }
