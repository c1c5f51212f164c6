#include <cerrno>
#include <cstring>

#include "platform/file_io.h"

namespace platform {

const char* FileErrorText(int code) {
  // The system's own text for EBUSY ("Device or resource busy", "Resource
  // device") does not tell that a spreadsheet or an editor holds the file.
  if (code == EBUSY) return "it is open in another program, which lets no other use it; close it there first";
  return std::strerror(code);
}

}  // namespace platform
