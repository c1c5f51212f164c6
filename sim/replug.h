// A serial adapter pulled and plugged in again mid-download: once the unit
// has taken a given frame, its pseudo-terminal hangs up; a while later the
// same unit (its flash as it stands) answers behind a new pseudo-terminal,
// as the adapter's new device.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sim/io.h"
#include "sim/pty_server.h"
#include "sim/unit.h"

namespace sim {

class Replug {
 public:
  explicit Replug(Unit& unit) : unit_(unit) {}
  ~Replug() { Stop(); }

  // Watches the unit's frames: after frame afterFrame, stops first, waits
  // awayMs and serves the unit on a new terminal at baud; then onBack gets
  // its device path (on the watch's thread).
  void Start(PtyServer* first, uint32_t afterFrame, uint32_t awayMs, uint32_t baud,
             std::function<void(const std::string&)> onBack);
  // Ends the watch and the new terminal.
  void Stop();

 private:
  Unit& unit_;
  Worker worker_;
  std::unique_ptr<PtyServer> again_;
};

}  // namespace sim
