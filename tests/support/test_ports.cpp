#include "support/test_ports.h"

#include "support/pty_pair.h"

int MapTestPort(const std::string& device) {
  // One map for the whole program: the simulated unit and the tool read
  // LORVANE_PORTS from other threads, so it must not change under them.
  static testsupport::ScopedPortMap map;
  return map.Ok() && map.Link(1, device) ? 1 : 0;
}
