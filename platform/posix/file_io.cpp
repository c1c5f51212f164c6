#include "platform/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

FILE* OpenFileUtf8(const char* path, const char* mode) { return std::fopen(path, mode); }

PathFacts InspectPath(const char* path) {
  PathFacts facts;
  struct stat st;
  if (stat(path, &st) != 0) {
    facts.error = errno;
    return facts;
  }
  facts.exists = true;
  facts.directory = S_ISDIR(st.st_mode);
  facts.regular = S_ISREG(st.st_mode);
  facts.size = static_cast<int64_t>(st.st_size);
  facts.readable = access(path, R_OK) == 0;
  if (!facts.readable) facts.error = errno;
  return facts;
}

}  // namespace platform
