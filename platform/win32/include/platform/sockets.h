// Winsock 2 itself: WSAStartup, WSACleanup, closesocket and SOCKET are the
// system's. The calls the shared header puts in namespace winsock are thin
// wrappers here with the same contract, so the TCP link reads the same on
// both sides:
//   - fd_set is Winsock's own list of up to 64 handles;
//   - send and recv take the byte counts as int, as everywhere in Winsock;
//   - the host lookup is thread-safe (getaddrinfo), and names under the
//     reserved top-level domain "invalid" fail without asking a resolver.
// Results: 0 or a count for success, SOCKET_ERROR or INVALID_SOCKET for
// failure; WSAGetLastError() holds the reason.
#pragma once

#include "platform/connect_failure.h"
#include "platform/win_types.h"

namespace winsock {

constexpr int kFdSetSize = FD_SETSIZE;
using fd_set = ::fd_set;
void FdZero(fd_set* set);
void FdSet(SOCKET s, fd_set* set);
void FdClr(SOCKET s, fd_set* set);
bool FdIsSet(SOCKET s, const fd_set* set);

SOCKET socket(int family, int type, int protocol);
int bind(SOCKET s, const sockaddr* addr, int addrLen);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* addr, int* addrLen);
// A connect that nobody answers gives up after kConnectLimitMs with
// WSAETIMEDOUT, instead of the system's own 21 s or more.
constexpr int kConnectLimitMs = 21000;
int connect(SOCKET s, const sockaddr* addr, int addrLen);
// connect with a limit of its own (milliseconds, at least 0).
int ConnectWithin(SOCKET s, const sockaddr* addr, int addrLen, int limitMs);
// The kind of the last connect failure on this thread, read from WSAGetLastError()
// right after connect or ConnectWithin failed.
ConnectFailure LastConnectFailure();
int send(SOCKET s, const void* data, int length, int flags);
int recv(SOCKET s, void* buffer, int length, int flags);
int select(int nfds, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, const timeval* timeout);

bool LookupHostV4(const char* host, in_addr* address);


}  // namespace winsock
