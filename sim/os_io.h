// The unit's few calls on descriptors and sockets that differ between the
// operating systems (sim/posix, sim/win32). A descriptor is an int on both:
// on Windows it holds a Winsock SOCKET, whose values fit in 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/io.h"

namespace sim {
namespace os {

// The outcome of one wait on the stop signal and a descriptor: the wait's
// result (negative: failed, 0: time up) and what each of them showed.
InputEvent InputEventOf(int waitResult, bool stopRaised, bool readable, bool hungUp);

// Bytes taken, 0 when the descriptor cannot take any now, -1 on failure.
// socket: send() that never raises SIGPIPE rather than write().
long WriteSome(int fd, const uint8_t* data, size_t count, bool socket);
// Waits up to ms until fd can take bytes; true when stop was raised first.
bool WaitWritable(int fd, const StopSignal& stop, int ms);
// Bytes read, 0 when the peer has closed, -1 when nothing is there now,
// -2 on failure.
long ReceiveSome(int fd, uint8_t* buffer, size_t size);

// A listening TCP socket on host:port (port 0: any free port, put in
// *boundPort); -1 with a sentence in *error.
int OpenListener(const std::string& host, uint16_t port, uint16_t* boundPort, std::string* error);
// The next connection, non-blocking and without send delay; -1 when none.
int AcceptConnection(int listener);
void CloseSocket(int fd);

}  // namespace os
}  // namespace sim
