#include "cli/output_guard.h"

#include <cerrno>
#include <cstring>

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

std::vector<platform::FileIdentity> InputIdentities(const std::vector<RunInput>& inputs) {
  std::vector<platform::FileIdentity> ids;
  for (const RunInput& input : inputs) ids.push_back(platform::IdentifyFile(input.path.c_str()));
  return ids;
}

namespace {
// Why an output could not be opened, from errno.
FILE* Refused(const char* what, const std::string& path, std::string* error) {
  const int code = errno;
  const std::string why = code == ELOOP    ? "it is a symbolic link; name the file itself"
                          : code == EEXIST ? "it is one of this run's inputs; name another file"
                                           : std::strerror(code);
  *error = std::string("cannot write ") + what + " " + Printable(path) + ": " + why;
  return nullptr;
}
}  // namespace

FILE* CreateOutput(const char* what, const std::string& path, bool privateFile,
                   const std::vector<RunInput>& inputs, std::string* error) {
  FILE* file = platform::CreateOutputFile(path.c_str(), privateFile, InputIdentities(inputs));
  return file != nullptr ? file : Refused(what, path, error);
}

FILE* OpenOutputToAdd(const char* what, const std::string& path, const std::vector<RunInput>& inputs,
                      std::string* error) {
  FILE* file = platform::OpenOutputToAdd(path.c_str(), InputIdentities(inputs));
  return file != nullptr ? file : Refused(what, path, error);
}
