/*
 * Finds serial ports by trying to open each COM name, and turns the entries into item texts and
 * list positions.
 */
#include "app/port_list.h"

#include <cerrno>
#include <cstdio>

#include "platform/serial.h"

namespace {
// The probe tries COM0 to COM49.
constexpr int kProbedPorts = 50;
}  // namespace

std::vector<ListedPort> ProbeListedPorts(int most) {
  std::vector<ListedPort> ports;
  for (int n = 0; n < kProbedPorts && static_cast<int>(ports.size()) < most; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "COM%d", n);
    // Cleared first, or an EBUSY left by an earlier call could list an absent port as busy.
    errno = 0;
    FILE* port = PortProbeOpen(name, "r");
    if (port != nullptr) {
      std::fclose(port);
      ports.push_back({n, false});
    } else if (errno == EBUSY) {
      ports.push_back({n, true});
    }
  }
  return ports;
}

std::string PortItemText(const ListedPort& port) {
  return "COM" + std::to_string(port.number) + (port.busy ? kPortBusyMark : "");
}

int IndexOfPort(const std::vector<ListedPort>& ports, int number) {
  // An empty list gives -1 as well.
  for (size_t i = 0; i < ports.size(); ++i) {
    if (ports[i].number == number) return static_cast<int>(i);
  }
  return -1;
}
