// The room for a fleet on Windows: no per-user process limit, so only the
// physical memory the system has free.
#include "cli/fleet_room.h"
#include "platform/win_types.h"

FleetRoom MeasureFleetRoom(size_t) {
  FleetRoom room;
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status)) room.memory = status.ullAvailPhys;
  return room;
}
