#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

FILE* OpenFileUtf8(const char* path, const char* mode) { return std::fopen(path, mode); }

PathFacts InspectPath(const char* path) {
  PathFacts facts;
  struct stat st;
  // stat follows links, so a link to a missing target counts as not existing.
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

FileIdentity IdentifyFile(const char* path) {
  FileIdentity id;
  struct stat st;
  if (stat(path, &st) != 0) return id;
  id.known = true;
  id.volume = static_cast<uint64_t>(st.st_dev);
  id.index = static_cast<uint64_t>(st.st_ino);
  return id;
}

FileIdentity IdentifyStream(FILE* stream) {
  FileIdentity id;
  struct stat st;
  if (stream == nullptr || fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) return id;
  id.known = true;
  id.volume = static_cast<uint64_t>(st.st_dev);
  id.index = static_cast<uint64_t>(st.st_ino);
  return id;
}

FilePlace PlaceOfFile(const char* path) {
  const std::string text = path;
  const size_t slash = text.rfind('/');
  FilePlace place;
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
  place.folder = IdentifyFile(folder.c_str());
  place.name = slash == std::string::npos ? text : text.substr(slash + 1);
  return place;
}

FILE* CreateOutputFile(const char* path, bool privateFile, const std::vector<FileIdentity>& keep) {
  // No O_TRUNC: the file is only emptied once it is known not to be an input.
  const int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, privateFile ? 0600 : 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  int error = 0;
  if (fstat(fd, &st) != 0) error = errno;
  FileIdentity opened;
  opened.known = error == 0;
  opened.volume = static_cast<uint64_t>(st.st_dev);
  opened.index = static_cast<uint64_t>(st.st_ino);
  // Compares the opened descriptor, not the path, so a hard link to an input is caught too.
  // Unknown identities never match.
  for (const FileIdentity& input : keep) {
    if (error == 0 && opened == input) error = EEXIST;
  }
  // A device such as /dev/null is written as it is.
  if (error == 0 && S_ISREG(st.st_mode)) {
    // The mode given to open affects only new files; an existing 0644 file needs fchmod to become
    // private.
    if (ftruncate(fd, 0) != 0 || (privateFile && fchmod(fd, 0600) != 0)) error = errno;
  }
  FILE* file = error == 0 ? fdopen(fd, "w") : nullptr;
  if (file == nullptr) {
    if (error == 0) error = errno;
    close(fd);
    // close may change errno, so the first error is put back.
    errno = error;
  }
  return file;
}

}  // namespace platform
