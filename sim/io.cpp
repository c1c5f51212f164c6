/*
 * Provides the timed waits, thread control and paced writing that the transports run on.
 * SendOutputs plays a list of outputs in order and passes their bytes to WriteAll, which waits for
 * wire time and for a writable descriptor. These waits report a raised StopSignal, so
 * Worker::Stop() can raise it and then join the thread.
 */
#include "sim/io.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "sim/os_io.h"

namespace sim {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

int MsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

bool StopSignal::WaitUntil(std::chrono::steady_clock::time_point when) const {
  // poll() counts whole milliseconds; the last part of a short wait, as at
  // high baud rates, is slept.
  while (true) {
    const auto left = when - Clock::now();
    if (left <= Clock::duration::zero()) return Raised();
    // With 5.7 ms left, WaitFor takes 5 ms and the next round sleeps the rest. The sleep does not
    // watch the signal, so a stop can go unnoticed for up to 2 ms.
    if (left < std::chrono::milliseconds(2)) {
      std::this_thread::sleep_until(when);
      return Raised();
    }
    if (WaitFor(static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()))) return true;
  }
}

void Worker::Start(std::function<void()> run) {
  // Assigning to a thread that is still joinable would terminate the program, so the old one is
  // joined first. Clearing comes after the join: sooner, the old thread could miss its stop; not
  // at all, the new one would see it at once.
  Stop();
  stop_.Clear();
  thread_ = std::thread(std::move(run));
}

void Worker::Stop() {
  if (thread_.joinable()) {
    stop_.Raise();
    thread_.join();
  }
}

namespace os {
InputWait InputWaitFor(bool framePending, int dueInMs) {
  const int idleMs = framePending ? static_cast<int>(kFrameIdleMs) : -1;
  // With a half frame pending, an output due in 50 ms wins over the 200 ms idle limit; one due in
  // 200 ms or later does not, and the wait ends as idle.
  const bool outputFirst = dueInMs >= 0 && (idleMs < 0 || dueInMs < idleMs);
  return InputWait{outputFirst ? dueInMs : idleMs, outputFirst};
}

InputEvent InputEventOf(int waitResult, bool stopRaised, bool readable, bool hungUp, const InputWait& wait) {
  if (waitResult < 0 || stopRaised) return InputEvent::kStop;
  if (waitResult == 0) return wait.outputFirst ? InputEvent::kNothing : InputEvent::kIdle;
  // Input comes before a hang-up, so bytes sent just before the other side closed are still read.
  if (readable) return InputEvent::kReadable;
  return hungUp ? InputEvent::kHangUp : InputEvent::kNothing;
}
}  // namespace os

// 10 bits times 10^9 ns: 115200 baud gives 86805 ns.
uint64_t ByteNanos(uint32_t baud) { return baud == 0 ? 0 : 10'000'000'000ull / baud; }

SendResult WriteAll(int fd, const uint8_t* data, size_t count, const StopSignal& stop, const WriteOptions& options) {
  const auto start = Clock::now();
  const auto byteTime = std::chrono::nanoseconds(options.byteNanos);
  const auto deadline = start + byteTime * count + std::chrono::milliseconds(kWriteLimitMs);
  size_t done = 0;
  while (done < count) {
    size_t chunk = count - done;
    if (options.byteNanos > 0) {
      // Byte i leaves the wire at start + (i + 1) byte times.
      if (stop.WaitUntil(start + byteTime * (done + 1))) return SendResult::kStopped;
      // Counts the bytes whose time has come, so a late wake-up is caught up in one write: at 100
      // us a byte, waking after 350 us with 1 byte done sends 2 more.
      const size_t due = static_cast<size_t>((Clock::now() - start) / byteTime);
      chunk = std::min(count, std::max(due, done + 1)) - done;
    }
    const long n = os::WriteSome(fd, data + done, chunk, options.socket);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 || Clock::now() >= deadline) return SendResult::kFailed;
    if (os::WaitWritable(fd, stop, std::max(1, MsUntil(deadline)))) return SendResult::kStopped;
  }
  return SendResult::kOk;
}

SendResult SendOutputs(int fd, const std::vector<Output>& outputs, const StopSignal& stop,
                       const WriteOptions& options) {
  for (const Output& output : outputs) {
    if (output.delayMs > 0 && stop.WaitFor(output.delayMs)) return SendResult::kStopped;
    if (!output.bytes.empty()) {
      const SendResult r = WriteAll(fd, output.bytes.data(), output.bytes.size(), stop, options);
      if (r != SendResult::kOk) return r;
    }
    // Looked at after the output's own bytes are out; outputs behind it in the list are not sent.
    if (output.closeLink) return SendResult::kClose;
  }
  return SendResult::kOk;
}

}  // namespace sim
