// Files named by paths in UTF-8, the program's own text. On Windows the
// system's wide calls take them, so that every name opens (a Chinese user
// folder, say), not only names the machine's code page can spell.
#pragma once

#include <cstdint>
#include <cstdio>

namespace platform {

// As fopen; null with errno set when the file cannot be opened.
FILE* OpenFileUtf8(const char* path, const char* mode);

// What a path names, for the checks made before a file is used.
struct PathFacts {
  bool exists = false;  // false: error holds why (an errno value)
  bool directory = false;
  bool regular = false;
  bool readable = false;  // this process may read it; error holds why not
  int64_t size = 0;
  int error = 0;
};
PathFacts InspectPath(const char* path);

}  // namespace platform
