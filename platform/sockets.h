// TCP sockets, on both sides. The system's names (SOCKET, WSAStartup,
// WSACleanup, closesocket, sockaddr_in, timeval) come from
// platform/socket_api.h: Winsock itself on Windows, stand-ins on POSIX.
// Calls whose POSIX namesake behaves differently are declared here once, in
// namespace winsock, with one contract that each side keeps:
//   - a socket is never descriptor 0 and is not inherited by programs
//     started later;
//   - send never raises a signal: a write to a closed peer fails;
//   - fd_set is a list of up to kFdSetSize handles, never a bit map;
//   - the host lookup is thread-safe, and names under the reserved
//     top-level domain "invalid" fail without asking a resolver.
// Results: 0 or a count for success, SOCKET_ERROR or INVALID_SOCKET for
// failure; the side's error code (errno, WSAGetLastError()) holds the reason.
#pragma once

#include "platform/connect_failure.h"
#include "platform/socket_api.h"

namespace winsock {

void FdZero(fd_set* set);
// Adding to a full set does nothing.
void FdSet(SOCKET s, fd_set* set);
void FdClr(SOCKET s, fd_set* set);
bool FdIsSet(SOCKET s, const fd_set* set);

// A new socket; INVALID_SOCKET on failure.
SOCKET socket(int family, int type, int protocol);
// A stream socket's bind also accepts a port whose earlier connections
// linger in TIME_WAIT; a port with a live listener stays busy.
int bind(SOCKET s, const sockaddr* addr, int addrLen);
int listen(SOCKET s, int backlog);
// The accepted socket follows the rules of socket(); addrLen may be null
// only together with addr.
SOCKET accept(SOCKET s, sockaddr* addr, int* addrLen);
// A connect that nobody answers gives up after kConnectLimitMs with a
// time-out, instead of the system's own 21 s to two minutes and more.
constexpr int kConnectLimitMs = 21000;
int connect(SOCKET s, const sockaddr* addr, int addrLen);
// connect with a limit of its own (milliseconds, at least 0).
int ConnectWithin(SOCKET s, const sockaddr* addr, int addrLen, int limitMs);
// The kind of the last connect failure on this thread, read right after
// connect or ConnectWithin failed.
ConnectFailure LastConnectFailure();
// Bytes taken (possibly fewer than asked), or SOCKET_ERROR.
int send(SOCKET s, const void* data, int length, int flags);
// Bytes received, 0 when the peer has closed, or SOCKET_ERROR.
int recv(SOCKET s, void* buffer, int length, int flags);
// Waits until a socket of the sets is ready or the time is up (null: no
// limit). nfds is ignored, as in Winsock. On return each set holds only its
// ready sockets. Result: the number of ready entries, 0 on time-out, or
// SOCKET_ERROR (no socket in any set, negative time, a closed descriptor).
int select(int nfds, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, const timeval* timeout);

// First IPv4 address of a host name.
bool LookupHostV4(const char* host, in_addr* address);

}  // namespace winsock
