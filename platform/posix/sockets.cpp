/*
 * Offers Winsock-style socket calls on top of POSIX descriptors. Socket calls that fail return
 * SOCKET_ERROR or INVALID_SOCKET and leave the reason in errno, so cleanup steps must not
 * overwrite it. New descriptors from socket and accept pass through ToHandle, while connect and
 * select share one poll loop that survives signals. The startup count is the only state shared
 * between calls, and no socket call checks it.
 */
#include "platform/sockets.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/host_names.h"

namespace {
std::atomic<int> g_startups{0};

constexpr BYTE kHighMajor = 2;
constexpr BYTE kHighMinor = 2;

// The handle for a new descriptor. Descriptor 0 would read as "no socket"
// to callers that test for a value greater than 0 (it is free when standard
// input was closed), so it is moved up.
SOCKET ToHandle(int fd) {
  if (fd < 0) return INVALID_SOCKET;
  if (fd != 0) return fd;
  // The copy gets the lowest free descriptor from 1 up. Descriptor 0 is closed even if copying
  // failed, so nothing leaks, and errno is saved because close may change it.
  int moved = fcntl(0, F_DUPFD_CLOEXEC, 1);
  int err = errno;
  close(0);
  if (moved < 0) {
    errno = err;
    return INVALID_SOCKET;
  }
  return moved;
}

// Winsock takes lengths as int: a negative one is refused, not cast.
bool RefuseNegative(int length) {
  // True means refused. Cast to an unsigned size, -1 would become a huge length.
  if (length >= 0) return false;
  errno = EINVAL;
  return true;
}

// Milliseconds of a Winsock time limit, rounded up so that a short wait
// does not become a busy poll; -1 for no limit, -2 for a negative time.
int64_t TimeoutMs(const timeval* tv) {
  if (tv == nullptr) return -1;
  if (tv->tv_sec < 0 || tv->tv_usec < 0) return -2;
  // 1 microsecond gives (1 + 999) / 1000 = 1 ms and 1500 give 2, while 0 stays 0 and only checks.
  // The cap below is there because poll takes an int.
  int64_t ms = static_cast<int64_t>(tv->tv_sec) * 1000 + (static_cast<int64_t>(tv->tv_usec) + 999) / 1000;
  return ms > INT_MAX ? INT_MAX : ms;
}

// poll that resumes after signals until the limit (-1: none) has passed.
int PollFor(pollfd* fds, nfds_t count, int64_t limitMs) {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once on a clock that does not follow changes of the system time. It goes
  // unused when there is no limit.
  const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs < 0 ? 0 : limitMs);
  int64_t waitMs = limitMs;
  for (;;) {
    int rc = poll(fds, count, static_cast<int>(waitMs));
    if (rc >= 0 || errno != EINTR) return rc;
    if (limitMs >= 0) {
      // Only the time left is waited for after a signal; starting over with the full limit would
      // let frequent signals stretch the wait without end.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      waitMs = left > 0 ? left : 0;
    }
  }
}

// Poll events that make a socket ready for each of select's three sets.
constexpr short kReadyMask[3] = {POLLIN | POLLHUP | POLLERR, POLLOUT | POLLHUP | POLLERR, POLLPRI};
// poll reports POLLHUP and POLLERR without being asked, so they appear only in the ready masks.
// They make a socket readable and writable, so that the next call on it fetches the error or the
// end.
constexpr short kAskEvents[3] = {POLLIN, POLLOUT, POLLPRI};
}  // namespace

int WSAStartup(WORD versionRequested, WSADATA* data) {
  if (data == nullptr) return WSAEFAULT;
  // The low byte holds the major version, the high byte the minor one.
  BYTE major = LOBYTE(versionRequested);
  BYTE minor = HIBYTE(versionRequested);
  memset(data, 0, sizeof *data);
  data->wHighVersion = MAKEWORD(kHighMajor, kHighMinor);
  snprintf(data->szDescription, sizeof data->szDescription, "POSIX sockets");
  snprintf(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
  // A refused request is not counted, so it needs no matching WSACleanup.
  if (major == 0) return WSAVERNOTSUPPORTED;
  // Requests are lowered to the nearest version offered: 3.0 becomes 2.2 and 1.5 becomes 1.1,
  // while 2.0 stays as asked.
  if (major > kHighMajor || (major == kHighMajor && minor > kHighMinor)) {
    major = kHighMajor;
    minor = kHighMinor;
  } else if (major == 1 && minor > 1) {
    minor = 1;
  }
  data->wVersion = MAKEWORD(major, minor);
  g_startups.fetch_add(1);
  return 0;
}

int WSACleanup() {
  int n = g_startups.load();
  while (n > 0) {
    // A failed exchange reloads n, so the test for a positive count is repeated and the count
    // cannot fall below zero when threads compete for the last startup.
    if (g_startups.compare_exchange_weak(n, n - 1)) return 0;
  }
  errno = EINVAL;
  return SOCKET_ERROR;
}

// Not retried after a signal: Linux has released the descriptor by then, and a second close could
// hit one that another thread has just opened.
int closesocket(SOCKET s) { return close(s) == 0 ? 0 : SOCKET_ERROR; }

namespace winsock {

void FdZero(fd_set* set) { set->fd_count = 0; }

void FdSet(SOCKET s, fd_set* set) {
  // A socket already in the set, or one that finds the set full, is dropped without notice.
  if (FdIsSet(s, set) || set->fd_count >= static_cast<uint32_t>(kFdSetSize)) return;
  set->fd_array[set->fd_count++] = s;
}

// The remaining entries move down in order, so the array has no gaps below the count.
void FdClr(SOCKET s, fd_set* set) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < set->fd_count; ++i) {
    if (set->fd_array[i] != s) set->fd_array[kept++] = set->fd_array[i];
  }
  set->fd_count = kept;
}

bool FdIsSet(SOCKET s, const fd_set* set) {
  // The second bound keeps the search inside the array even if the count is too large.
  for (uint32_t i = 0; i < set->fd_count && i < static_cast<uint32_t>(kFdSetSize); ++i) {
    if (set->fd_array[i] == s) return true;
  }
  return false;
}

SOCKET socket(int family, int type, int protocol) {
  // Programs started later do not inherit the descriptor and so cannot keep the connection or port
  // open.
  return ToHandle(::socket(family, type | SOCK_CLOEXEC, protocol));
}

int bind(SOCKET s, const sockaddr* addr, int addrLen) {
  if (RefuseNegative(addrLen)) return SOCKET_ERROR;
  int type = 0;
  socklen_t typeLen = sizeof type;
  if (getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &typeLen) == 0 && type == SOCK_STREAM) {
    int on = 1;
    // Lets a server take its port again while old connections still linger. Datagram sockets are
    // left out, as on Linux this option would let two of them share a port. If it cannot be set,
    // bind still decides.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  return ::bind(s, addr, static_cast<socklen_t>(addrLen)) == 0 ? 0 : SOCKET_ERROR;
}

int listen(SOCKET s, int backlog) { return ::listen(s, backlog) == 0 ? 0 : SOCKET_ERROR; }

SOCKET accept(SOCKET s, sockaddr* addr, int* addrLen) {
  // Address and length must come together or both be null.
  if ((addr != nullptr) != (addrLen != nullptr) || (addrLen != nullptr && *addrLen < 0)) {
    errno = EFAULT;
    return INVALID_SOCKET;
  }
  socklen_t len = addrLen != nullptr ? static_cast<socklen_t>(*addrLen) : 0;
  int fd;
  do {
    fd = accept4(s, addr, addrLen != nullptr ? &len : nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // The length is that of the full address and can exceed the buffer, in which case the address
  // was cut.
  if (fd >= 0 && addrLen != nullptr) *addrLen = static_cast<int>(len);
  return ToHandle(fd);
}

int connect(SOCKET s, const sockaddr* addr, int addrLen) { return ConnectWithin(s, addr, addrLen, kConnectLimitMs); }

int ConnectWithin(SOCKET s, const sockaddr* addr, int addrLen, int limitMs) {
  if (RefuseNegative(addrLen)) return SOCKET_ERROR;
  const int flags = fcntl(s, F_GETFL);
  // In non-blocking mode the connect below returns at once, so the time limit can be applied by
  // PollFor.
  if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) return SOCKET_ERROR;
  int result = 0;
  int err = 0;
  if (::connect(s, addr, static_cast<socklen_t>(addrLen)) != 0) {
    // After a signal the attempt goes on in the background, so it is waited for like EINPROGRESS
    // instead of being started again.
    if (errno != EINPROGRESS && errno != EINTR) {
      err = errno;
    } else {
      pollfd p = {s, POLLOUT, 0};
      // A negative limit means a single check here, not an endless wait.
      const int ready = PollFor(&p, 1, limitMs < 0 ? 0 : limitMs);
      // A failed attempt also ends the wait, so readiness proves nothing. SO_ERROR puts the real
      // outcome into err, 0 for success.
      socklen_t errLen = sizeof err;
      if (ready < 0) {
        err = errno;
      } else if (ready == 0) {
        err = ETIMEDOUT;
      } else if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &errLen) != 0) {
        err = errno;
      }
    }
  }
  // The socket goes back to blocking whatever happened; its owner closes it.
  fcntl(s, F_SETFL, flags);
  if (err != 0) {
    // errno is set last because restoring the flags may have changed it.
    errno = err;
    result = SOCKET_ERROR;
  }
  return result;
}

ConnectFailure LastConnectFailure() {
  // Reads errno, so it has to be called right after the failed connect, before anything else can
  // change it.
  switch (errno) {
    case ECONNREFUSED: return ConnectFailure::kRefused;
    case ETIMEDOUT: return ConnectFailure::kTimedOut;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN: return ConnectFailure::kUnreachable;
    default: return ConnectFailure::kOther;
  }
}

int send(SOCKET s, const void* data, int length, int flags) {
  if (RefuseNegative(length)) return SOCKET_ERROR;
  ssize_t n;
  do {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and by
    // default end the process; now it fails with EPIPE.
    n = ::send(s, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  // The count may be less than length, and sending the rest is up to the caller.
  return n < 0 ? SOCKET_ERROR : static_cast<int>(n);
}

int recv(SOCKET s, void* buffer, int length, int flags) {
  if (RefuseNegative(length)) return SOCKET_ERROR;
  ssize_t n;
  do {
    n = ::recv(s, buffer, static_cast<size_t>(length), flags);
  } while (n < 0 && errno == EINTR);
  // 0 is passed on as it is; on a stream it means that the peer has finished sending.
  return n < 0 ? SOCKET_ERROR : static_cast<int>(n);
}

// The first argument is ignored. Each set is rewritten to hold just its ready sockets, so callers
// must fill the sets again before the next call. A socket ready in two sets counts twice.
int select(int, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, const timeval* timeout) {
  fd_set* sets[3] = {readSet, writeSet, exceptSet};
  pollfd fds[3 * kFdSetSize];
  nfds_t count = 0;
  for (int k = 0; k < 3; ++k) {
    if (sets[k] == nullptr) continue;
    uint32_t n = sets[k]->fd_count;
    for (uint32_t i = 0; i < n && i < static_cast<uint32_t>(kFdSetSize); ++i) {
      fds[count++] = pollfd{sets[k]->fd_array[i], kAskEvents[k], 0};
    }
  }
  int64_t limitMs = TimeoutMs(timeout);
  // Without any socket the call fails at once, so it cannot serve as a sleep.
  if (count == 0 || limitMs == -2) {
    errno = EINVAL;
    return SOCKET_ERROR;
  }
  if (PollFor(fds, count, limitMs) < 0) return SOCKET_ERROR;
  // Checked before any set is changed, so on an error the sets are still as the caller filled
  // them.
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].revents & POLLNVAL) {
      errno = EBADF;
      return SOCKET_ERROR;
    }
  }
  // Entries were laid out set by set, in order: keep the ready ones.
  int ready = 0;
  // Runs through fds across all three sets and must follow the same skips and bounds as the
  // filling loop. Writing at kept is harmless to unread entries because kept never passes i. After
  // a timeout nothing is ready, so the sets end up empty and the result is 0.
  nfds_t next = 0;
  for (int k = 0; k < 3; ++k) {
    if (sets[k] == nullptr) continue;
    uint32_t n = sets[k]->fd_count;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n && i < static_cast<uint32_t>(kFdSetSize); ++i, ++next) {
      if (fds[next].revents & kReadyMask[k]) sets[k]->fd_array[kept++] = fds[next].fd;
    }
    sets[k]->fd_count = kept;
    ready += static_cast<int>(kept);
  }
  return ready;
}

bool LookupHostV4(const char* host, in_addr* address) {
  if (host == nullptr || host[0] == '\0' || address == nullptr) return false;
  // Reserved for names that must never resolve: answer without a query.
  if (platform::IsUnderInvalidDomain(host)) return false;
  addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  // Without a socket type the resolver would list each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &list) != 0 || list == nullptr) return false;
  bool found = false;
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    // The first IPv4 address wins. It is copied out before the list is freed, and *address stays
    // untouched if there is none.
    if (ai->ai_family == AF_INET && ai->ai_addr != nullptr && ai->ai_addrlen >= sizeof(sockaddr_in)) {
      *address = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr;
      found = true;
      break;
    }
  }
  freeaddrinfo(list);
  return found;
}

int ActiveStartups() { return g_startups.load(); }

}  // namespace winsock
