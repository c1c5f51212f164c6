#include "cli/cli_options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/globals.h"
#include "app/single_commands.h"
#include "util/pack.h"

namespace {

// A reply carries at most 126 payload bytes, so no larger read can succeed.
constexpr long kMaxReadCount = 126;

const char kUsage[] =
    "Usage: lorvane-iap --host HOST [--tcp-port PORT] [OPTIONS] COMMAND\n"
    "       lorvane-iap --port COMn|/dev/DEVICE [--baud RATE] [OPTIONS] COMMAND\n"
    "       lorvane-iap --hosts FILE [--tcp-port PORT] [--jobs N] [--report FILE.csv] [OPTIONS] download IMAGE\n"
    "       lorvane-iap [--json] ports\n"
    "\n"
    "Links to one unit over TCP (default port 8899) or a serial port (8N1,\n"
    "default 57600 baud; RATE is 9600, 19200, 38400, 57600 or 115200) and runs\n"
    "one bootloader command:\n"
    "  download IMAGE       write an image at 0x08004000 (up to 261119 bytes): a raw\n"
    "                       IMAGE.bin, or IMAGE.hex in Intel HEX starting at 0x08004000\n"
    "  enter                bring the unit into its bootloader\n"
    "  exit                 tell the bootloader to leave\n"
    "  read ADDR COUNT      read COUNT (0-126, decimal) bytes at ADDR (hexadecimal)\n"
    "  write ADDR \"HEX\"     write up to 124 bytes given as hexadecimal text at ADDR\n"
    "  ports                list the COM names of the port map and the serial devices\n"
    "\n"
    "Options:\n"
    "  --verify             download: read the image back before the information\n"
    "                       record is written; a difference stops the download\n"
    "  --trace FILE         log every byte sent and received and every attempt's\n"
    "                       outcome to FILE ('-': standard error)\n"
    "  --json               print one JSON summary at the end on standard output\n"
    "                       (the status texts then go to standard error)\n"
    "  --hosts FILE         download to every unit listed in FILE (HOST[:PORT] a\n"
    "                       line, # comments), each in a process of its own;\n"
    "                       --trace FILE then writes FILE.HOST_PORT for each unit\n"
    "  --jobs N             with --hosts: at most N units at a time (default 1)\n"
    "  --report FILE.csv    with --hosts: write the per-unit results as CSV\n"
    "\n"
    "Status texts go to standard output, the progress bar to standard error\n"
    "(terminals only). Ctrl-C aborts a download (every unit's, with --hosts).\n"
    "Exit status: 0 success (every unit, with --hosts), 1 the unit did not\n"
    "confirm (or a unit failed), 2 usage or image file error, 3 the link could\n"
    "not be opened, 130 download aborted.\n";

bool ParseDecimal(const char* text, long low, long high, long* value) {
  if (*text == '\0' || !std::isdigit(static_cast<unsigned char>(*text))) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}

// Hexadecimal as the window reads it, with an optional 0x that the window's
// own field shows as a label.
bool ParseAddress(const char* text, DWORD* address) {
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  const size_t length = std::strlen(text);
  if (length == 0 || length > 8) return false;
  for (size_t i = 0; i < length; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  *address = HexToInt(text);
  return true;
}

// COM1 to COM50 (any case), as the channel numbers its ports.
bool IsComName(const std::string& name) {
  if (name.size() < 4 || name.size() > 5) return false;
  for (size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return false;
  }
  long number = 0;
  return ParseDecimal(name.c_str() + 3, 1, 50, &number);
}

bool IsWindowBaudRate(long rate) {
  for (int32_t known : g_baudRates) {
    if (known == rate) return true;
  }
  return false;
}

// Options may stand anywhere; every other word is part of the command.
bool TakeOption(const std::string& name, const char* value, CliOptions* o, std::string* error) {
  long number = 0;
  if (name == "--host") {
    o->host = value;
    return true;
  }
  if (name == "--port") {
    o->serial = value;
    if (IsComName(o->serial) || o->serial.find('/') != std::string::npos) return true;
    *error = std::string("--port takes COM1 to COM50 or a device path such as /dev/ttyUSB0, not '") + value + "'";
    return false;
  }
  if (name == "--tcp-port") {
    if (ParseDecimal(value, 1, 65535, &number)) {
      o->tcpPort = static_cast<int32_t>(number);
      o->tcpPortGiven = true;
      return true;
    }
    *error = std::string("--tcp-port needs a port number from 1 to 65535, not '") + value + "'";
    return false;
  }
  if (name == "--baud") {
    if (ParseDecimal(value, 1, 10000000, &number) && IsWindowBaudRate(number)) {
      o->baudRate = static_cast<int32_t>(number);
      o->baudRateGiven = true;
      return true;
    }
    *error = std::string("--baud must be 9600, 19200, 38400, 57600 or 115200, not '") + value + "'";
    return false;
  }
  if (name == "--trace") {
    o->trace = value;
    if (!o->trace.empty()) return true;
    *error = "--trace needs a file name, or - for standard error";
    return false;
  }
  if (name == "--hosts") {
    o->hostsFile = value;
    return true;
  }
  if (name == "--report") {
    o->report = value;
    return true;
  }
  if (name == "--jobs") {
    if (ParseDecimal(value, 1, kMaxJobs, &number)) {
      o->jobs = static_cast<int32_t>(number);
      o->jobsGiven = true;
      return true;
    }
    *error = std::string("--jobs needs a number from 1 to ") + std::to_string(kMaxJobs) + ", not '" + value + "'";
    return false;
  }
  *error = "unknown option " + name;
  return false;
}

// Options without a value; false when name is not one.
bool TakeFlag(const std::string& name, CliOptions* o) {
  if (name == "--verify") {
    o->verify = true;
  } else if (name == "--json") {
    o->json = true;
  } else {
    return false;
  }
  return true;
}

// Exactly one link, and the link options that go with it. The port listing
// takes none.
bool CheckLinks(const CliOptions& o, bool ports, std::string* error) {
  const bool fleet = !o.hostsFile.empty();
  const int links = !o.host.empty() + !o.serial.empty() + fleet;
  if (ports) {
    if (links == 0 && !o.tcpPortGiven && !o.baudRateGiven) return true;
    *error = "ports takes no link options";
    return false;
  }
  if (links != 1) {
    *error = "give either --host HOST (TCP), --port COMn|/dev/DEVICE (serial) or --hosts FILE (many units)";
    return false;
  }
  if (o.tcpPortGiven && o.host.empty() && !fleet) {
    *error = "--tcp-port goes with --host or --hosts, not with --port";
    return false;
  }
  if (o.baudRateGiven && o.serial.empty()) {
    *error = "--baud goes with --port, not with --host";
    return false;
  }
  return true;
}

// The options that belong to one command or to the fleet.
bool CheckCommandOptions(const CliOptions& o, std::string* error) {
  const bool fleet = !o.hostsFile.empty();
  if (fleet && o.command != CliCommand::kDownload) {
    *error = "--hosts goes with the download command only";
    return false;
  }
  if (!fleet && (o.jobsGiven || !o.report.empty())) {
    *error = "--jobs and --report go with --hosts";
    return false;
  }
  if (fleet && o.trace == "-") {
    *error = "with --hosts, --trace needs a file name: each unit writes a file of its own";
    return false;
  }
  if (o.verify && o.command != CliCommand::kDownload) {
    *error = "--verify goes with the download command only";
    return false;
  }
  if (o.command == CliCommand::kPorts && (!o.trace.empty() || o.verify)) {
    *error = "ports takes no --trace or --verify";
    return false;
  }
  return true;
}

bool TakeCommand(const std::vector<const char*>& words, CliOptions* o, std::string* error) {
  if (words.empty()) {
    *error = "no command given (download, enter, exit, read, write or ports)";
    return false;
  }
  const std::string command = words[0];
  const size_t args = words.size() - 1;
  struct Shape {
    const char* name;
    CliCommand command;
    size_t args;
    const char* form;
  };
  static const Shape kShapes[] = {
      {"download", CliCommand::kDownload, 1, "download IMAGE.bin|IMAGE.hex"},
      {"enter", CliCommand::kEnter, 0, "enter"},
      {"exit", CliCommand::kExit, 0, "exit"},
      {"read", CliCommand::kRead, 2, "read ADDR COUNT"},
      {"write", CliCommand::kWrite, 2, "write ADDR \"HEX BYTES\""},
      {"ports", CliCommand::kPorts, 0, "ports"},
  };
  const Shape* shape = nullptr;
  for (const Shape& s : kShapes) {
    if (command == s.name) shape = &s;
  }
  if (shape == nullptr) {
    *error = "unknown command '" + command + "' (download, enter, exit, read, write or ports)";
    return false;
  }
  if (args != shape->args) {
    *error = std::string("usage: ") + shape->form;
    return false;
  }
  o->command = shape->command;
  if (o->command == CliCommand::kDownload) o->image = words[1];
  if (o->command == CliCommand::kRead || o->command == CliCommand::kWrite) {
    if (!ParseAddress(words[1], &o->address)) {
      *error = std::string("ADDR must be hexadecimal (up to 8 digits, e.g. 08004000), not '") + words[1] + "'";
      return false;
    }
  }
  long count = 0;
  if (o->command == CliCommand::kRead) {
    if (!ParseDecimal(words[2], 0, kMaxReadCount, &count)) {
      *error = std::string("COUNT must be a decimal number from 0 to 126, not '") + words[2] + "'";
      return false;
    }
    o->count = static_cast<BYTE>(count);
  }
  if (o->command == CliCommand::kWrite) {
    BYTE bytes[kFlashBufferSize];
    const int32_t got = ParseFlashBytes(words[2], bytes, kFlashBufferSize);
    if (got < 0 || got > kMaxWriteData) {
      *error = "write takes at most 124 bytes of hexadecimal text";
      return false;
    }
    o->hexText = words[2];
  }
  return true;
}

}  // namespace

bool ParseCliOptions(int argc, char** argv, CliOptions* options, std::string* error) {
  std::vector<const char*> words;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options->help = true;
      return true;
    }
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      if (TakeFlag(arg, options)) continue;
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      if (!TakeOption(arg, argv[++i], options, error)) return false;
    } else {
      words.push_back(argv[i]);
    }
  }
  const bool ports = !words.empty() && std::strcmp(words[0], "ports") == 0;
  if (!CheckLinks(*options, ports, error)) return false;
  return TakeCommand(words, options, error) && CheckCommandOptions(*options, error);
}

const char* CliUsage() { return kUsage; }
