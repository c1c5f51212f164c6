// Files named by paths in UTF-8, the program's own text. On Windows the
// system's wide calls take them, so that every name opens (a Chinese user
// folder, say), not only names the machine's code page can spell.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// As fopen; null with errno set when the file cannot be opened: EBUSY when
// another program holds it open and shares it with no one.
FILE* OpenFileUtf8(const char* path, const char* mode);

// Why a file could not be used, for a sentence "cannot write report F: ...":
// the system's text for code, but for EBUSY the cause a technician can act
// on (the file is open in another program).
const char* FileErrorText(int code);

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

// Which file a path names, following links: two paths name one file when
// both are known and their identities are equal.
struct FileIdentity {
  bool known = false;  // false: nothing there, or the system would not say
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity& other) const {
    return known && other.known && volume == other.volume && index == other.index;
  }
};
FileIdentity IdentifyFile(const char* path);

// Which file an open stream writes to: known only for a regular file (a
// terminal, pipe or device is no file that another output could name).
FileIdentity IdentifyStream(FILE* stream);

// Where a path puts its file, for outputs that may not exist yet: the
// identity of its folder (known when the folder is there) and its last name
// as the system compares names: as it is on POSIX; on Windows with upper
// case folded to lower and trailing dots and blanks dropped, as the file
// system does. Two paths with equal places name one file.
struct FilePlace {
  FileIdentity folder;
  std::string name;
  bool operator==(const FilePlace& other) const { return folder == other.folder && name == other.name; }
};
FilePlace PlaceOfFile(const char* path);

// Opens an output file for writing from its start, creating it when it is
// not there. A symbolic link (on Windows any reparse point) as the last part
// of the path is refused (ELOOP), so that a planted link cannot redirect the
// output; a file that turns out to be one of keep is refused (EEXIST) and
// left as it was. privateFile: a new or truncated regular file is readable
// by this user alone (0600; on Windows the folder's permissions apply).
// Null with errno set on failure (EBUSY: held open by another program).
FILE* CreateOutputFile(const char* path, bool privateFile, const std::vector<FileIdentity>& keep);

}  // namespace platform
