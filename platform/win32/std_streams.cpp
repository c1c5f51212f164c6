#include "platform/std_streams.h"

#include <io.h>

#include <cstdio>

namespace platform {
// Sockets and ports are no C runtime descriptors on Windows, so a closed
// stream takes nothing of theirs; the null device still keeps the program's
// texts from failing or landing in whatever file is opened next.
bool KeepStandardStreams() {
  FILE* const streams[3] = {stdin, stdout, stderr};
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) != -1 && _get_osfhandle(fd) != -2) continue;
    if (std::freopen("NUL", fd == 0 ? "r" : "w", streams[fd]) == nullptr) return false;
  }
  return true;
}
}  // namespace platform
