/*
 * Makes, connects and bounds loopback TCP sockets. Server sockets are bound to port 0 and the port
 * the kernel chose is read back, so tests running side by side do not collide. Descriptors travel
 * in Fd objects, and an invalid Fd stands for failure. The timed reads fix a deadline once and
 * hand poll what is left of it on each turn.
 */
#include "support/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace loopback {
namespace {
using Clock = std::chrono::steady_clock;

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// Binds a new stream socket to 127.0.0.1 on an ephemeral port.
Fd BindEphemeral(uint16_t* port) {
  Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return Fd();
  sockaddr_in a = LoopbackAddress(0);
  socklen_t len = sizeof a;
  // Port 0 asks the kernel to choose, so getsockname must follow bind to learn the result. The
  // caller's port is written only when both succeed.
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return Fd();
  }
  *port = ntohs(a.sin_port);
  return fd;
}

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Clamped at 0 because poll takes a negative timeout as no limit. Part milliseconds are cut off,
  // so 0.9 ms left counts as 0.
  return left > 0 ? static_cast<int>(left) : 0;
}

// Hang-ups and errors also count as readable; the recv that follows then reports them.
bool WaitReadable(int fd, int timeoutMs) {
  pollfd p = {fd, POLLIN, 0};
  int rc;
  do {
    rc = poll(&p, 1, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}
}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

int Fd::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void Fd::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

Listener::Listener() {
  Fd fd = BindEphemeral(&port_);
  // The kernel completes queued connections by itself, so ConnectTo can succeed before Accept is
  // called.
  if (fd.valid() && listen(fd.get(), 16) == 0) fd_ = std::move(fd);
}

Fd Listener::Accept(int timeoutMs) {
  if (!ok() || !WaitReadable(fd_.get(), timeoutMs)) return Fd();
  return Fd(accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
}

uint16_t UnusedPort() {
  uint16_t port = 0;
  // The socket is bound but not listening, and closes on return, which frees the port.
  Fd fd = BindEphemeral(&port);
  return fd.valid() ? port : 0;
}

Fd ConnectTo(uint16_t port) {
  Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a = LoopbackAddress(port);
  if (!fd.valid() || connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return Fd();
  return fd;
}

bool SendAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    // Without MSG_NOSIGNAL, a peer that has closed would raise SIGPIPE and end the test program.
    ssize_t sent = send(fd, p, n, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    p += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

size_t ReadUpTo(int fd, void* buffer, size_t n, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  char* p = static_cast<char*>(buffer);
  size_t got = 0;
  // With no time left, poll still checks once, so bytes already queued are read even with a
  // timeout of 0.
  while (got < n && WaitReadable(fd, MsLeft(deadline))) {
    ssize_t r = recv(fd, p + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

bool WaitQueued(int fd, size_t n, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int queued = 0;
    // FIONREAD only counts the queued bytes; they stay there for a later read.
    if (ioctl(fd, FIONREAD, &queued) != 0) return false;
    if (queued >= 0 && static_cast<size_t>(queued) >= n) return true;
    if (MsLeft(deadline) == 0) return false;
    usleep(2000);
  }
}

bool SeesEnd(int fd, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  char scratch[4096];
  while (WaitReadable(fd, MsLeft(deadline))) {
    ssize_t r = recv(fd, scratch, sizeof scratch, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return true;
    // A reset also means that the peer is gone; other errors do not count as an end.
    if (r < 0) return errno == ECONNRESET;
  }
  return false;
}

}  // namespace loopback
