// The unit's serial side: a pseudo-terminal whose slave end the host opens
// as its serial port. Optionally paces every byte at a baud rate, as a wire
// would.
#pragma once

#include <cstdint>
#include <string>

#include "sim/io.h"
#include "sim/unit.h"

namespace sim {

class PtyServer {
 public:
  explicit PtyServer(Unit& unit) : unit_(unit) {}
  ~PtyServer() { Stop(); }
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // baud 0: bytes go through at once; otherwise each byte takes 10 bit
  // times in both directions. False with a sentence in *error on failure.
  bool Start(uint32_t baud, std::string* error);
  void Stop();

  // The slave device (such as /dev/pts/7) to open as the serial port; it
  // stays usable while the host closes and reopens it.
  const std::string& DevicePath() const { return path_; }

 private:
  void Run();
  std::vector<Output> Receive(std::chrono::steady_clock::time_point* wireFree, bool* stopped);
  // Drops what the host has sent and the unit has not read (a deaf pause).
  void DiscardReceived();

  Unit& unit_;
  Worker worker_;
  int master_ = -1;
  int slave_ = -1;  // held so that the host's close never hangs the line up
  uint64_t byteNanos_ = 0;
  std::string path_;
};

}  // namespace sim
