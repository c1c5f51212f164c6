// Windows has no pseudo-terminals: the unit is served over TCP only there.
#include "sim/pty_server.h"

namespace sim {

bool PtyServer::Start(uint32_t, std::string* error) {
  *error = "--pty needs pseudo-terminals, which Windows does not have; use --tcp";
  return false;
}

void PtyServer::Stop() {}

}  // namespace sim
