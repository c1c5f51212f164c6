// The room for a fleet on POSIX: the user's process limit (raised up to the
// hard one when needed) and the memory the kernel counts as available.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli/fleet_room.h"

namespace {
uint64_t AvailableMemory() {
  FILE* f = std::fopen("/proc/meminfo", "r");
  if (f == nullptr) return UINT64_MAX;
  char line[256];
  uint64_t found = UINT64_MAX;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long long kib = 0;
    if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) found = static_cast<uint64_t>(kib) * 1024;
  }
  std::fclose(f);
  return found;
}
}  // namespace

FleetRoom MeasureFleetRoom(size_t together) {
  FleetRoom room;
  room.memory = AvailableMemory();
  rlimit limit{};
  if (getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return room;
  const rlim_t wanted = static_cast<rlim_t>(together + kSpareProcesses);
  if (limit.rlim_cur < wanted && limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    if (setrlimit(RLIMIT_NPROC, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur != RLIM_INFINITY) room.processes = static_cast<size_t>(limit.rlim_cur);
  return room;
}
