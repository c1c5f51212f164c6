// Shared by the window's port probe and the port listing.
#pragma once

namespace platform {
namespace posix {
// False for an open terminal without a device behind it: a /dev/ttyS node
// of a UART slot that is not fitted. Other files count as present.
bool DeviceBehind(int fd);

// True for a terminal that is no serial line: the controlling terminal's
// alias /dev/tty, the console, a pseudo-terminal master (/dev/ptmx) and the
// virtual consoles. A unit is never behind one, and making it raw would
// leave the user's own terminal unusable.
bool TerminalOnly(int fd);

// True for a terminal that is this process's own: its controlling terminal
// or one of its standard streams, compared by device number whatever path
// reached it (/dev/stdin, /proc/self/fd/0, a link in the port map). Taking
// it as a port would make the operator's terminal raw and write frames to it.
bool OwnTerminal(int fd);
}  // namespace posix
}  // namespace platform
