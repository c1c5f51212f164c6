#include "cli/cli_link.h"

#include "app/globals.h"
#include "app/link_control.h"
#include "cli/serial_open.h"
#include "platform/sockets.h"

namespace {

bool ConnectTcp(const CliOptions& o, TerminalView* view, FILE* err) {
  const LinkResult result = ConnectNet(o.host.c_str(), o.tcpPort);
  view->ShowStatus(result.text);
  if (result.ok) return true;
  in_addr address{};
  if (inet_addr(o.host.c_str()) == INADDR_NONE && !winsock::LookupHostV4(o.host.c_str(), &address)) {
    std::fprintf(err, "lorvane-iap: unknown host '%s'; check the name or give the unit's IPv4 address\n",
                 o.host.c_str());
    return false;
  }
  std::fprintf(err,
               "lorvane-iap: could not connect to %s port %d; check that the unit is on and reachable "
               "and that the port is right (default 8899)\n",
               o.host.c_str(), static_cast<int>(o.tcpPort));
  return false;
}

}  // namespace

bool OpenCliLink(const CliOptions& options, TerminalView* view, FILE* err) {
  return options.host.empty() ? OpenSerial(options, view, err) : ConnectTcp(options, view, err);
}

void CloseCliLink(TerminalView* view) {
  if (theApp.m_bComOpen.load() == 1) view->ShowStatus(CloseSerialLink().text);
  if (theApp.m_bNetConnected.load() == 1) view->ShowStatus(DisconnectNet().text);
}
