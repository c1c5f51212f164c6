/*
 * Forwards the socket calls of the TCP link to Winsock, with work of its own in connecting, in
 * naming the failure and in host lookup. connect goes through ConnectWithin, which makes the
 * socket non-blocking for the attempt, waits in select up to the limit and leaves the reason in
 * WSAGetLastError. LastConnectFailure sorts that thread-wide value into a kind, so no other
 * Winsock call may come between the two.
 */
#include "platform/sockets.h"

#include "platform/host_names.h"

namespace winsock {

void FdZero(fd_set* set) { FD_ZERO(set); }
void FdSet(SOCKET s, fd_set* set) { FD_SET(s, set); }
void FdClr(SOCKET s, fd_set* set) { FD_CLR(s, set); }
// The cast is there because Winsock's test takes a non-const pointer; it only reads the set.
bool FdIsSet(SOCKET s, const fd_set* set) { return FD_ISSET(s, const_cast<fd_set*>(set)) != 0; }

SOCKET socket(int family, int type, int protocol) { return ::socket(family, type, protocol); }
int bind(SOCKET s, const sockaddr* addr, int addrLen) { return ::bind(s, addr, addrLen); }
int listen(SOCKET s, int backlog) { return ::listen(s, backlog); }
SOCKET accept(SOCKET s, sockaddr* addr, int* addrLen) { return ::accept(s, addr, addrLen); }
int connect(SOCKET s, const sockaddr* addr, int addrLen) { return ConnectWithin(s, addr, addrLen, kConnectLimitMs); }

int ConnectWithin(SOCKET s, const sockaddr* addr, int addrLen, int limitMs) {
  u_long nonBlocking = 1;
  if (limitMs < 0 || ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    WSASetLastError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  int rc = ::connect(s, addr, addrLen);
  // WSAEWOULDBLOCK means that the attempt is under way; any other error is final and skips the
  // wait.
  if (rc != 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
    // Connected: writable. Refused or failed: in the exception set.
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    // Split into seconds and microseconds: 1500 ms gives 1 s and 500000 us.
    timeval limit{limitMs / 1000, (limitMs % 1000) * 1000};
    const int ready = ::select(0, nullptr, &writable, &failed, &limit);
    int err = 0;
    int errLen = sizeof err;
    if (ready == 0) {
      err = WSAETIMEDOUT;
    } else if (ready < 0) {
      err = WSAGetLastError();
    } else if (FD_ISSET(s, &failed)) {
      ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &errLen);
      // A socket in the exception set has failed even if SO_ERROR reads 0; without this line rc
      // would report success.
      if (err == 0) err = WSAECONNREFUSED;
    }
    rc = err == 0 ? 0 : SOCKET_ERROR;
    if (err != 0) WSASetLastError(err);
  }
  // The reason is kept across ioctlsocket, which may overwrite it. The socket is left in blocking
  // mode after success and failure alike.
  const int saved = WSAGetLastError();
  u_long blocking = 0;
  ioctlsocket(s, FIONBIO, &blocking);
  WSASetLastError(saved);
  return rc;
}

ConnectFailure LastConnectFailure() {
  switch (WSAGetLastError()) {
    case WSAECONNREFUSED: return ConnectFailure::kRefused;
    case WSAETIMEDOUT: return ConnectFailure::kTimedOut;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
    case WSAEHOSTDOWN: return ConnectFailure::kUnreachable;
    default: return ConnectFailure::kOther;
  }
}

int send(SOCKET s, const void* data, int length, int flags) {
  return ::send(s, static_cast<const char*>(data), length, flags);
}

int recv(SOCKET s, void* buffer, int length, int flags) {
  return ::recv(s, static_cast<char*>(buffer), length, flags);
}

int select(int nfds, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, const timeval* timeout) {
  // Winsock refuses a select with three empty sets; so does the contract.
  timeval limit{};
  // Winsock takes a non-const timeval, so it gets a copy; a null timeout stays null and waits
  // without limit.
  if (timeout != nullptr) limit = *timeout;
  return ::select(nfds, readSet, writeSet, exceptSet, timeout != nullptr ? &limit : nullptr);
}

bool LookupHostV4(const char* host, in_addr* address) {
  if (host == nullptr || host[0] == '\0' || address == nullptr) return false;
  if (platform::IsUnderInvalidDomain(host)) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &found) != 0) return false;
  bool ok = false;
  // The first IPv4 entry wins; with none, the result is false and *address stays untouched.
  for (const addrinfo* entry = found; entry != nullptr && !ok; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
    *address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
    ok = true;
  }
  ::freeaddrinfo(found);
  return ok;
}

}  // namespace winsock
