// Plumbing shared by the transports: a stop signal that wakes poll(), and
// writing the unit's outputs with their pauses, all with bounded waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "sim/unit.h"

namespace sim {

// A frame that stops arriving for this long is given up (see Unit::InputIdle).
constexpr uint32_t kFrameIdleMs = 200;
// A host that does not read its answers for this long loses them.
constexpr int kWriteLimitMs = 1000;

class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  bool Ok() const { return fds_[0] >= 0; }
  int Fd() const { return fds_[0]; }  // readable once raised
  void Raise();
  void Clear();
  bool Raised() const;
  // Waits up to ms; true when the signal was raised meanwhile.
  bool WaitFor(uint32_t ms) const;
  bool WaitUntil(std::chrono::steady_clock::time_point when) const;

 private:
  int fds_[2] = {-1, -1};
};

// A transport's thread and the signal that ends it. Every wait of the thread
// must watch Signal(), so that Stop() returns promptly.
class Worker {
 public:
  ~Worker() { Stop(); }
  bool Ok() const { return stop_.Ok(); }
  const StopSignal& Signal() const { return stop_; }
  void Start(std::function<void()> run);
  void Stop();

 private:
  StopSignal stop_;
  std::thread thread_;
};

enum class InputEvent { kStop, kIdle, kReadable, kHangUp, kNothing };
// Waits for input on fd, unbounded unless a half frame is pending: then for
// kFrameIdleMs at most, after which it reports kIdle. An output due in
// dueInMs (-1: none) ends the wait sooner, with kNothing.
InputEvent WaitForInput(int fd, const StopSignal& stop, bool framePending, int dueInMs = -1);

struct WriteOptions {
  bool socket = false;        // send() without SIGPIPE rather than write()
  uint64_t byteNanos = 0;    // wire time of one byte; 0: no pacing
};

enum class SendResult { kOk, kClose, kStopped, kFailed };

// Writes every byte within kWriteLimitMs (plus the wire time when paced).
SendResult WriteAll(int fd, const uint8_t* data, size_t count, const StopSignal& stop, const WriteOptions& options);
// Plays the unit's outputs: pause, bytes, then kClose if one asks for it.
SendResult SendOutputs(int fd, const std::vector<Output>& outputs, const StopSignal& stop,
                       const WriteOptions& options);

// Whole milliseconds until deadline, 0 once passed. Rounded up: a wait with
// the rounded-down figure returns before the deadline, which cut every pause
// of a few milliseconds short.
int MsUntil(std::chrono::steady_clock::time_point deadline);

// Nanoseconds of one byte at the given baud rate, 10 bits a byte (0 for baud 0).
uint64_t ByteNanos(uint32_t baud);

}  // namespace sim
