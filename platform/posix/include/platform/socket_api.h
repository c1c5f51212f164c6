// The part of the Winsock interface that the TCP link uses, on POSIX sockets
// (platform/sockets.h declares the calls of namespace winsock for both sides).
//
// Names that POSIX does not have (WSAStartup, WSACleanup, closesocket,
// SOCKET, WSADATA) keep their Winsock spelling at global scope. Calls whose
// POSIX namesake behaves differently live in namespace winsock, so that
// neither hides the other:
//   - sockets are never descriptor 0 (a handle is valid when greater than 0)
//     and are closed on exec;
//   - send never raises SIGPIPE: a write to a closed peer returns -1;
//   - fd_set is Winsock's list of handles (up to 64), not a bit map, and
//     select waits with poll, so any descriptor number is safe;
//   - calls interrupted by a signal are resumed, as Winsock has no signals;
//   - the host lookup is thread-safe (it replaces gethostbyname).
// htons, inet_addr, INADDR_NONE, INADDR_ANY, SOMAXCONN, AF_INET,
// SOCK_STREAM, sockaddr_in and timeval are the POSIX ones, which match.
// Results follow Winsock: 0 or a count for success, SOCKET_ERROR (-1) or
// INVALID_SOCKET (-1) for failure; errno holds the reason.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "platform/win_types.h"

typedef int32_t SOCKET;
#define INVALID_SOCKET (-1)
#define SOCKET_ERROR (-1)

#ifndef MAKEWORD
#define MAKEWORD(lo, hi) \
  (static_cast<WORD>(static_cast<BYTE>(lo) | (static_cast<WORD>(static_cast<BYTE>(hi)) << 8)))
#endif
#ifndef LOBYTE
#define LOBYTE(w) (static_cast<BYTE>(static_cast<WORD>(w) & 0xFFu))
#endif
#ifndef HIBYTE
#define HIBYTE(w) (static_cast<BYTE>((static_cast<WORD>(w) >> 8) & 0xFFu))
#endif

// WSAStartup results.
#define WSAVERNOTSUPPORTED 10092
#define WSAEFAULT 10014
#define WSANOTINITIALISED 10093

struct WSADATA {
  WORD wVersion;      // version granted: major in the low byte, minor in the high byte
  WORD wHighVersion;  // highest version this library offers (2.2)
  char szDescription[257];
  char szSystemStatus[129];
};

// Starts the library for the caller. Versions 1.0, 1.1, 2.0, 2.1 and 2.2 are
// granted as asked; a higher one is granted as 2.2 and a 1.x above 1.1 as
// 1.1, leaving it to the caller to refuse what it did not ask for. A major
// version of 0 gives WSAVERNOTSUPPORTED, a null data pointer WSAEFAULT.
// Every successful start counts; the library needs no start to work.
int WSAStartup(WORD versionRequested, WSADATA* data);
// Undoes one successful start: 0, or SOCKET_ERROR when none is left.
int WSACleanup();
// Closes a socket: 0 or SOCKET_ERROR.
int closesocket(SOCKET s);

namespace winsock {
// Winsock's fd_set: a list of handles, so that descriptor numbers do not
// index a bit map. Adding to a full set does nothing.
constexpr int kFdSetSize = 64;
struct fd_set {
  uint32_t fd_count;
  SOCKET fd_array[kFdSetSize];
};

// Starts not yet undone by WSACleanup (for diagnostics and tests).
int ActiveStartups();
}  // namespace winsock
