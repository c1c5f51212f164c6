// Winsock 2 itself: WSAStartup, WSACleanup, closesocket and SOCKET are the
// system's; the calls of namespace winsock (platform/sockets.h) are thin
// wrappers over it.
#pragma once

#include "platform/win_types.h"

namespace winsock {
constexpr int kFdSetSize = FD_SETSIZE;
using fd_set = ::fd_set;
}  // namespace winsock
