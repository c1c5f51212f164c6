#include "sim/pty_server.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim/output_queue.h"

namespace sim {

namespace {
// After a hang-up or an I/O error on the master, look again after this long.
constexpr uint32_t kRepollMs = 50;

std::string Failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }
}  // namespace

bool PtyServer::Start(uint32_t baud, std::string* error) {
  Stop();
  if (!worker_.Ok()) {
    *error = Failure("cannot create the stop pipe");
    return false;
  }
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
      ::ptsname_r(master_, name, sizeof name) != 0) {
    *error = Failure("cannot create a pseudo-terminal");
    Stop();
    return false;
  }
  path_ = name;
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio{};
  if (slave_ < 0 || ::tcgetattr(slave_, &tio) != 0) {
    *error = Failure(("cannot open " + path_).c_str());
    Stop();
    return false;
  }
  // Raw from the start: an echoing line discipline would send our answers
  // straight back to us before the host has set the port up.
  ::cfmakeraw(&tio);
  ::tcsetattr(slave_, TCSANOW, &tio);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  byteNanos_ = ByteNanos(baud);
  worker_.Start([this] { Run(); });
  return true;
}

void PtyServer::Stop() {
  worker_.Stop();
  for (int* fd : {&slave_, &master_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

std::vector<Output> PtyServer::Receive(std::chrono::steady_clock::time_point* wireFree, bool* stopped) {
  uint8_t buf[1024];
  const ssize_t n = ::read(master_, buf, sizeof buf);
  if (n <= 0) {
    if (n < 0 && errno != EAGAIN && errno != EINTR) *stopped = worker_.Signal().WaitFor(kRepollMs);
    return {};
  }
  if (byteNanos_ > 0) {
    // The host's write returned at once; on a wire these bytes would still
    // be arriving one after another.
    *wireFree = std::max(*wireFree, std::chrono::steady_clock::now()) + std::chrono::nanoseconds(byteNanos_) * n;
    if (worker_.Signal().WaitUntil(*wireFree)) {
      *stopped = true;
      return {};
    }
  }
  return unit_.Feed(Link::kSerial, buf, static_cast<size_t>(n));
}

void PtyServer::DiscardReceived() {
  // The pty holds the host's bytes without a wire position, so at a baud
  // rate a byte that a real line would still be carrying when the pause
  // ends is lost with the others rather than kept: the fault is a little
  // harsher there than on a wire.
  uint8_t sink[1024];
  while (::read(master_, sink, sizeof sink) > 0) {
  }
}

void PtyServer::Run() {
  WriteOptions options;
  options.byteNanos = byteNanos_;
  auto wireFree = std::chrono::steady_clock::now();
  bool stopped = false;
  OutputQueue queue;
  const std::function<void()> discard = [this] { DiscardReceived(); };
  while (!stopped) {
    std::vector<Output> outputs;
    switch (WaitForInput(master_, worker_.Signal(), unit_.HasPartialInput(), queue.MsUntilNext())) {
      case InputEvent::kStop:
        return;
      case InputEvent::kIdle:
        outputs = unit_.InputIdle(Link::kSerial);
        break;
      case InputEvent::kReadable:
        outputs = Receive(&wireFree, &stopped);
        break;
      case InputEvent::kHangUp:  // no one holds the slave end; we keep one open, so only briefly
        stopped = worker_.Signal().WaitFor(kRepollMs);
        break;
      case InputEvent::kNothing:
        break;
    }
    // A host that stopped reading loses answers, as on a real line; only a stop ends the loop.
    queue.Push(outputs);
    if (queue.Flush(master_, worker_.Signal(), options, discard) == SendResult::kStopped) return;
  }
}

}  // namespace sim
