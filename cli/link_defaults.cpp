#include "cli/link_defaults.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/os_words.h"
#include "platform/file_io.h"

namespace {

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The value with where it came from, for the error that names it.
std::string Faulty(const std::string& from, const std::string& why) { return from + ": " + why; }

}  // namespace

bool ParseConfigText(const std::string& text, const std::string& name, LinkDefaults* found, std::string* error) {
  // Notepad starts a UTF-8 file with a byte-order mark.
  size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  int line = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string raw = text.substr(at, end - at);
    at = end + 1;
    ++line;
    const std::string content = Trimmed(raw.substr(0, raw.find('#')));
    if (content.empty()) continue;
    const std::string where = name + ":" + std::to_string(line);
    const size_t equals = content.find('=');
    if (equals == std::string::npos) {
      *error = where + ": not a setting; lines are key = value with host, port or baud";
      return false;
    }
    const std::string key = Trimmed(content.substr(0, equals));
    const std::string value = Trimmed(content.substr(equals + 1));
    std::string* slot = key == "host" ? &found->host : key == "port" ? &found->port : key == "baud" ? &found->baud : nullptr;
    std::string* from = key == "host" ? &found->hostFrom : key == "port" ? &found->portFrom : &found->baudFrom;
    if (slot == nullptr) {
      *error = where + ": unknown setting '" + key + "'; the file takes host, port and baud";
      return false;
    }
    *slot = value;
    *from = where;
  }
  return true;
}

LinkDefaults EnvironmentDefaults() {
  LinkDefaults d;
  const auto take = [](const char* name, std::string* value, std::string* from) {
    const char* set = std::getenv(name);
    if (set == nullptr || *set == '\0') return;
    *value = set;
    *from = name;
  };
  take("LORVANE_HOST", &d.host, &d.hostFrom);
  take("LORVANE_PORT", &d.port, &d.portFrom);
  take("LORVANE_BAUD", &d.baud, &d.baudFrom);
  return d;
}

bool ApplyLinkDefaults(const LinkDefaults& environment, const LinkDefaults& file, CliOptions* o,
                       DefaultsOrigin* origin, std::string* error) {
  const bool linkCommand = o->command != CliCommand::kNone && o->command != CliCommand::kPorts &&
                           o->command != CliCommand::kCheck;
  if (!linkCommand) return true;
  const bool linkGiven = !o->host.empty() || !o->serial.empty() || !o->hostsFile.empty();
  if (!linkGiven) {
    // The environment's link hides the file's whole: a host from one and a
    // port from the other would be two links.
    const LinkDefaults& source = !environment.host.empty() || !environment.port.empty() ? environment : file;
    if (!source.host.empty() && !source.port.empty()) {
      *error = source.hostFrom + " and " + source.portFrom +
               " both name a link: give --host or --port, or set only one of them";
      return false;
    }
    if (!source.host.empty()) {
      const std::string why = CheckHostName(source.host);
      if (!why.empty()) {
        *error = Faulty(source.hostFrom, why);
        return false;
      }
      o->host = source.host;
      origin->link = source.hostFrom;
    } else if (!source.port.empty()) {
      const std::string why = oswords::CheckPortName(source.port);
      if (!why.empty()) {
        *error = Faulty(source.portFrom, why);
        return false;
      }
      o->serial = source.port;
      origin->link = source.portFrom;
    }
  }
  if (o->serial.empty() || o->baudRateGiven) return true;
  const LinkDefaults& rate = !environment.baud.empty() ? environment : file;
  if (rate.baud.empty()) return true;
  const std::string why = CheckBaudRate(rate.baud);
  if (!why.empty()) {
    *error = Faulty(rate.baudFrom, why);
    return false;
  }
  o->baudRate = static_cast<int32_t>(std::stol(rate.baud));
  origin->baud = rate.baudFrom;
  return true;
}

bool FileDefaults(const std::string& path, LinkDefaults* found, std::string* error) {
  if (path.empty()) return true;
  FILE* file = platform::OpenFileUtf8(path.c_str(), "rb");
  if (file == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) return true;
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  // A settings file is a few lines; more is not one.
  constexpr size_t kMostBytes = 64 * 1024;
  std::string text;
  char chunk[4096];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0 && text.size() <= kMostBytes) text.append(chunk, n);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed || text.size() > kMostBytes) {
    *error = path + (failed ? ": cannot be read" : ": more than 64 KiB, not a settings file");
    return false;
  }
  return ParseConfigText(text, path, found, error);
}
