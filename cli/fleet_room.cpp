#include "cli/fleet_room.h"

#include <algorithm>

std::string RoomShortage(const FleetRoom& room, size_t together, int32_t jobs) {
  const std::string asked = "--jobs " + std::to_string(jobs) + ": " + std::to_string(together) + " units at once";
  if (room.processes != SIZE_MAX && together + kSpareProcesses > room.processes) {
    const size_t fit = room.processes > kSpareProcesses ? room.processes - kSpareProcesses : 0;
    return asked + " need " + std::to_string(together + kSpareProcesses) + " processes, and this user may have " +
           std::to_string(room.processes) + " (ulimit -Hu); use --jobs " + std::to_string(std::max<size_t>(fit, 1)) +
           " or less, or raise the limit";
  }
  if (room.memory != UINT64_MAX && together * kUnitMemoryBytes > room.memory) {
    const uint64_t mib = 1024 * 1024;
    const uint64_t fit = room.memory / kUnitMemoryBytes;
    return asked + " need about " + std::to_string(together * kUnitMemoryBytes / mib) + " MiB of memory, and " +
           std::to_string(room.memory / mib) + " MiB are available; use --jobs " +
           std::to_string(std::max<uint64_t>(fit, 1)) + " or less";
  }
  return std::string();
}
