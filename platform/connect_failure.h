// Why a TCP connect failed, in the kinds a technician acts on differently.
// Shared by both sides of platform/sockets.h.
#pragma once

enum class ConnectFailure {
  kNone,
  kRefused,      // the host answered, but nothing listens on the port
  kTimedOut,     // nothing answered within the connect limit
  kUnreachable,  // no route to the network or host
  kOther,
};
