// The unit's descriptor calls on POSIX: a pipe wakes poll() to stop.
#include "sim/os_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace sim {

namespace {
using Clock = std::chrono::steady_clock;

// An interrupted call moved no bytes, so EINTR counts as "nothing now" and the caller may simply
// try again.
bool TryAgain(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }
}  // namespace

StopSignal::StopSignal() {
  // Both ends are non-blocking, so Raise() cannot hang on a full pipe and the loop in Clear() ends
  // once the pipe is empty. If pipe2() fails, both ends become -1; poll() skips a negative
  // descriptor, so a wait then just runs its full time.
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
  // Several Raise() calls may each have left a byte, and one left behind would keep the signal
  // raised.
  while (fds_[0] >= 0 && ::read(fds_[0], sink, sizeof sink) > 0) {
  }
}

bool StopSignal::Raised() const { return WaitFor(0); }

// poll() only looks at the byte and does not take it, so the signal stays raised for every later
// wait until Clear() runs.
bool StopSignal::WaitFor(uint32_t ms) const {
  pollfd p{fds_[0], POLLIN, 0};
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (true) {
    // The time left is worked out again on each pass: a 100 ms wait interrupted after 60 ms goes
    // on for about 40, not another 100.
    const int r = ::poll(&p, 1, MsUntil(deadline));
    if (r > 0) return true;
    if (r == 0 || errno != EINTR) return false;
  }
}

InputEvent WaitForInput(int fd, const StopSignal& stop, bool framePending, int dueInMs) {
  pollfd p[2] = {{stop.Fd(), POLLIN, 0}, {fd, POLLIN, 0}};
  const os::InputWait wait = os::InputWaitFor(framePending, dueInMs);
  const int r = ::poll(p, 2, wait.ms);
  if (r < 0 && errno == EINTR) return InputEvent::kNothing;
  return os::InputEventOf(r, p[0].revents & POLLIN, p[1].revents & POLLIN, p[1].revents & (POLLHUP | POLLERR), wait);
}

namespace os {

long WriteSome(int fd, const uint8_t* data, size_t count, bool socket) {
  const ssize_t n = socket ? ::send(fd, data, count, MSG_NOSIGNAL) : ::write(fd, data, count);
  if (n >= 0) return static_cast<long>(n);
  return TryAgain(errno) ? 0 : -1;
}

bool WaitWritable(int fd, const StopSignal& stop, int ms) {
  pollfd p[2] = {{stop.Fd(), POLLIN, 0}, {fd, POLLOUT, 0}};
  // False covers time up, a writable fd and a failed poll() alike, so only the next write tells
  // which it was.
  return ::poll(p, 2, ms) > 0 && (p[0].revents & POLLIN);
}

long ReceiveSome(int fd, uint8_t* buffer, size_t size) {
  const ssize_t n = ::recv(fd, buffer, size, 0);
  if (n >= 0) return static_cast<long>(n);
  return TryAgain(errno) ? -1 : -2;
}

int OpenListener(const std::string& host, uint16_t port, uint16_t* boundPort, std::string* error) {
  const std::string where = host + ":" + std::to_string(port);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // inet_pton() takes numbers only and looks nothing up, so a name such as localhost is refused
  // here.
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    *error = "'" + host + "' is not an IPv4 address such as 127.0.0.1";
    return -1;
  }
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    *error = std::string("cannot create a socket: ") + std::strerror(errno);
    return -1;
  }
  // SO_REUSEADDR lets a restarted program bind again while old connections on the port are still
  // in TIME_WAIT.
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0) {
    // Kept at once, because building the message and close() may both change errno.
    const int err = errno;
    *error = err == EADDRINUSE ? "port " + where + " is already in use; stop the program using it or choose another port"
                               : "cannot listen on " + where + ": " + std::strerror(err);
    ::close(listener);
    return -1;
  }
  // For port 0 the system picks the port in bind(), so the number is read back from the socket. A
  // failed call returns earlier and leaves *boundPort as it was.
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  *boundPort = ntohs(addr.sin_port);
  return listener;
}

int AcceptConnection(int listener) {
  // The connection must be non-blocking: loops that read until ReceiveSome() has nothing more
  // would otherwise hang on a quiet host.
  const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (conn < 0) return -1;
  // Each piece of a split answer must leave as its own segment.
  const int on = 1;
  ::setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return conn;
}

void CloseSocket(int fd) { ::close(fd); }

}  // namespace os
}  // namespace sim
