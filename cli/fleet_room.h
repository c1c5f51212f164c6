// Whether a fleet's units fit the machine before the first one starts:
// processes the user may have and memory, beside the descriptors that
// RoomForDescriptors (cli/os_services.h) makes room for. Measured per
// system (cli/posix, cli/win32); judged here, the same everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What one running unit costs: its process, and memory well above the
// private memory the benchmark measures a unit (some 380 KiB), for the
// system's own books on it and a build with more checks compiled in.
constexpr uint64_t kUnitMemoryBytes = 1024 * 1024;
// Processes beside the units: the fleet itself and what the user runs.
constexpr size_t kSpareProcesses = 16;

struct FleetRoom {
  size_t processes = SIZE_MAX;      // the user may have at most (after raising the soft limit)
  uint64_t memory = UINT64_MAX;     // bytes the system can give without swapping
};

// Measures the room for `together` units at once, raising this process's
// soft process limit up to the hard one when needed.
FleetRoom MeasureFleetRoom(size_t together);

// Empty when `together` units fit; otherwise the sentence that says what
// does not fit and which --jobs would.
std::string RoomShortage(const FleetRoom& room, size_t together, int32_t jobs);
