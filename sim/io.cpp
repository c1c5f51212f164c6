#include "sim/io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace sim {

namespace {
using Clock = std::chrono::steady_clock;

// Rounded up: poll() with the rounded-down figure returns before the
// deadline, which cut every pause of a few milliseconds short.
int MsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

ssize_t WriteSome(int fd, const uint8_t* data, size_t count, bool socket) {
  return socket ? ::send(fd, data, count, MSG_NOSIGNAL) : ::write(fd, data, count);
}
}  // namespace

StopSignal::StopSignal() {
  if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
}

StopSignal::~StopSignal() {
  for (int fd : fds_) {
    if (fd >= 0) ::close(fd);
  }
}

void StopSignal::Raise() {
  const char one = 1;
  if (fds_[1] >= 0) (void)!::write(fds_[1], &one, 1);  // a full pipe is raised already
}

void StopSignal::Clear() {
  char sink[64];
  while (fds_[0] >= 0 && ::read(fds_[0], sink, sizeof sink) > 0) {
  }
}

bool StopSignal::Raised() const { return WaitFor(0); }

bool StopSignal::WaitFor(uint32_t ms) const {
  pollfd p{fds_[0], POLLIN, 0};
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (true) {
    const int r = ::poll(&p, 1, MsUntil(deadline));
    if (r > 0) return true;
    if (r == 0 || errno != EINTR) return false;
  }
}

bool StopSignal::WaitUntil(std::chrono::steady_clock::time_point when) const {
  // poll() counts whole milliseconds; the last part of a short wait, as at
  // high baud rates, is slept.
  while (true) {
    const auto left = when - Clock::now();
    if (left <= Clock::duration::zero()) return Raised();
    if (left < std::chrono::milliseconds(2)) {
      std::this_thread::sleep_until(when);
      return Raised();
    }
    if (WaitFor(static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()))) return true;
  }
}

void Worker::Start(std::function<void()> run) {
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

InputEvent WaitForInput(int fd, const StopSignal& stop, bool framePending, int dueInMs) {
  pollfd p[2] = {{stop.Fd(), POLLIN, 0}, {fd, POLLIN, 0}};
  const int idleMs = framePending ? static_cast<int>(kFrameIdleMs) : -1;
  const bool outputFirst = dueInMs >= 0 && (idleMs < 0 || dueInMs < idleMs);
  const int r = ::poll(p, 2, outputFirst ? dueInMs : idleMs);
  if (r < 0) return errno == EINTR ? InputEvent::kNothing : InputEvent::kStop;
  if (p[0].revents & POLLIN) return InputEvent::kStop;
  if (r == 0) return outputFirst ? InputEvent::kNothing : InputEvent::kIdle;
  if (p[1].revents & POLLIN) return InputEvent::kReadable;
  return (p[1].revents & (POLLHUP | POLLERR)) ? InputEvent::kHangUp : InputEvent::kNothing;
}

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
      const size_t due = static_cast<size_t>((Clock::now() - start) / byteTime);
      chunk = std::min(count, std::max(due, done + 1)) - done;
    }
    const ssize_t n = WriteSome(fd, data + done, chunk, options.socket);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return SendResult::kFailed;
    if (Clock::now() >= deadline) return SendResult::kFailed;
    pollfd p[2] = {{stop.Fd(), POLLIN, 0}, {fd, POLLOUT, 0}};
    if (::poll(p, 2, std::max(1, MsUntil(deadline))) > 0 && (p[0].revents & POLLIN)) return SendResult::kStopped;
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
    if (output.closeLink) return SendResult::kClose;
  }
  return SendResult::kOk;
}

}  // namespace sim
