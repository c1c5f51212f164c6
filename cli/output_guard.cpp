#include "cli/output_guard.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <tuple>

#include "util/printable.h"

std::string OutputClash(const char* option, const std::string& output, const std::vector<RunInput>& inputs) {
  const platform::FileIdentity out = platform::IdentifyFile(output.c_str());
  for (const RunInput& input : inputs) {
    if (out == platform::IdentifyFile(input.path.c_str())) {
      return std::string(option) + " " + Printable(output) + " is the " + input.what + " " + Printable(input.path) +
             "; writing it would destroy the " + input.what + ": name another file";
    }
  }
  return std::string();
}

std::string OutputsClash(const std::vector<RunOutput>& outputs) {
  using Key = std::tuple<bool, uint64_t, uint64_t, std::string>;
  std::map<Key, const RunOutput*> files;   // by the file's own identity
  std::map<Key, const RunOutput*> places;  // by folder and name
  for (const RunOutput& output : outputs) {
    const platform::FileIdentity id = platform::IdentifyFile(output.path.c_str());
    const platform::FilePlace place = platform::PlaceOfFile(output.path.c_str());
    // A folder that is not there keeps the path as written: the output
    // cannot be made anyway, and says so when it is opened.
    const Key placeKey = place.folder.known ? Key{true, place.folder.volume, place.folder.index, place.name}
                                            : Key{false, 0, 0, output.path};
    const RunOutput* other = nullptr;
    if (id.known) {
      const auto found = files.emplace(Key{true, id.volume, id.index, std::string()}, &output);
      if (!found.second) other = found.first->second;
    }
    const auto found = places.emplace(placeKey, &output);
    if (other == nullptr && !found.second) other = found.first->second;
    if (other != nullptr) {
      return std::string(other->option) + " " + Printable(other->path) + " and " + output.option + " " +
             Printable(output.path) + " name the same file; give each output a file of its own";
    }
  }
  return std::string();
}

std::vector<platform::FileIdentity> InputIdentities(const std::vector<RunInput>& inputs) {
  std::vector<platform::FileIdentity> ids;
  for (const RunInput& input : inputs) ids.push_back(platform::IdentifyFile(input.path.c_str()));
  return ids;
}

FILE* CreateOutput(const char* what, const std::string& path, bool privateFile,
                   const std::vector<RunInput>& inputs, std::string* error) {
  FILE* file = platform::CreateOutputFile(path.c_str(), privateFile, InputIdentities(inputs));
  if (file != nullptr) return file;
  const int code = errno;
  const std::string why = code == ELOOP    ? "it is a symbolic link; name the file itself"
                          : code == EEXIST ? "it is one of this run's inputs; name another file"
                                           : std::strerror(code);
  *error = std::string("cannot write ") + what + " " + Printable(path) + ": " + why;
  return nullptr;
}
