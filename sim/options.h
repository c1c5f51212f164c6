// The command line of lorvane-sim.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/unit.h"

namespace sim {

constexpr uint16_t kDefaultTcpPort = 8899;

struct ProgramOptions {
  bool help = false;
  bool version = false;
  bool tcp = false;
  std::string host = "127.0.0.1";  // another address only when given
  uint16_t port = kDefaultTcpPort;
  bool pty = false;
  int linkCom = 0;                 // 0: no link in the port map
  uint32_t baud = 0;
  std::string flashOut;
  uint32_t oldImageBytes = 0;      // a unit in service: an old image and its record
  bool verbose = false;
  uint32_t lateSessionMs = 0;      // TCP: the session is freed this long after a close
  uint32_t replugAfter = 0;        // pty: the adapter pulled after this frame (0: never)
  uint32_t replugMs = 1000;        // and plugged in again this long after
  UnitConfig unit;
};

// False with a sentence in *error for an unknown option, a missing or bad
// value, or options that do not go together.
bool ParseOptions(const std::vector<std::string>& args, ProgramOptions* out, std::string* error);
const char* UsageText();

}  // namespace sim
