// The unit's outputs waiting to leave. A pause of the unit's own (busy, or a
// late answer) holds the transport: nothing is read until the bytes are out.
// A pause on the line (onLine) does not: requests go on being read and
// answered, and every answer still leaves in order behind the delayed one.
// A deaf pause (deafDuringDelay) also loses what the host sent during it.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

#include "sim/io.h"
#include "sim/unit.h"

namespace sim {

class OutputQueue {
 public:
  using Clock = std::chrono::steady_clock;

  void Push(const std::vector<Output>& outputs);
  // Sends what is due, waiting for every pause that holds the unit. Stops at
  // the first line-delayed output that is not due yet. At the end of a deaf
  // pause it calls discardInput, which must drop whatever the transport has
  // received and not yet read.
  SendResult Flush(int fd, const StopSignal& stop, const WriteOptions& options,
                   const std::function<void()>& discardInput);
  // Milliseconds until the next output is due (rounded up); -1 when none waits.
  int MsUntilNext() const;
  void Clear() { items_.clear(); }

 private:
  struct Item {
    Clock::time_point due;
    Output output;
  };
  std::deque<Item> items_;
};

}  // namespace sim
