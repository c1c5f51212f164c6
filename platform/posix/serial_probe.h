// Shared by the window's port probe and the port listing.
#pragma once

namespace platform {
namespace posix {
// False for an open terminal without a device behind it: a /dev/ttyS node
// of a UART slot that is not fitted. Other files count as present.
bool DeviceBehind(int fd);
}  // namespace posix
}  // namespace platform
