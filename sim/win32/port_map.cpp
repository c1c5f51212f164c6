// Windows names its COM ports itself: there is no port-map folder to link.
#include "sim/port_map.h"

namespace sim {

bool LinkCom(int, const std::string&, std::string*, std::string* error) {
  *error = "--link-com is not available on Windows, where COM names belong to the system";
  return false;
}

void UnlinkCom(const std::string&, const std::string&) {}

}  // namespace sim
