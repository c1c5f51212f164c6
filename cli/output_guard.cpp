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

namespace {
std::string OutputName(const RunOutput& output) {
  return output.path.empty() ? std::string(output.option) : std::string(output.option) + " " + Printable(output.path);
}
}  // namespace

std::vector<RunOutput> StreamOutputs(FILE* out, FILE* err) {
  std::vector<RunOutput> streams;
  const platform::FileIdentity outId = platform::IdentifyStream(out);
  const platform::FileIdentity errId = platform::IdentifyStream(err);
  if (outId.known) streams.push_back({"standard output", std::string(), outId});
  if (errId.known) streams.push_back({"standard error", std::string(), errId});
  return streams;
}

std::string OutputsClash(const std::vector<RunOutput>& outputs) {
  using Key = std::tuple<bool, uint64_t, uint64_t, std::string>;
  std::map<Key, const RunOutput*> files;   // by the file's own identity
  std::map<Key, const RunOutput*> places;  // by folder and name
  std::map<Key, const RunOutput*> streams; // standard streams, by identity
  for (const RunOutput& output : outputs) {
    const bool stream = output.path.empty();
    const platform::FileIdentity id = stream ? output.stream : platform::IdentifyFile(output.path.c_str());
    const Key idKey{true, id.volume, id.index, std::string()};
    const RunOutput* other = nullptr;
    if (id.known) {
      // Both standard streams may go to one log; any other pair may not.
      if (stream) {
        streams.emplace(idKey, &output);
        const auto file = files.find(idKey);
        if (file != files.end()) other = file->second;
      } else {
        const auto found = files.emplace(idKey, &output);
        if (!found.second) other = found.first->second;
        const auto shared = streams.find(idKey);
        if (other == nullptr && shared != streams.end()) other = shared->second;
      }
    }
    if (!stream) {
      const platform::FilePlace place = platform::PlaceOfFile(output.path.c_str());
      // A folder that is not there keeps the path as written: the output
      // cannot be made anyway, and says so when it is opened.
      const Key placeKey = place.folder.known ? Key{true, place.folder.volume, place.folder.index, place.name}
                                              : Key{false, 0, 0, output.path};
      const auto found = places.emplace(placeKey, &output);
      if (other == nullptr && !found.second) other = found.first->second;
    }
    if (other != nullptr) {
      return OutputName(*other) + " and " + OutputName(output) +
             " name the same file; give each output a file of its own";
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
                                           : platform::FileErrorText(code);
  *error = std::string("cannot write ") + what + " " + Printable(path) + ": " + why;
  return nullptr;
}
