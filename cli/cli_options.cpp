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
    "Usage: lorvane-iap --host HOST [--tcp-port PORT] COMMAND\n"
    "       lorvane-iap --port COMn|/dev/DEVICE [--baud RATE] COMMAND\n"
    "\n"
    "Links to one unit over TCP (default port 8899) or a serial port (8N1,\n"
    "default 57600 baud; RATE is 9600, 19200, 38400, 57600 or 115200) and runs\n"
    "one bootloader command:\n"
    "  download IMAGE.bin   write a raw image at 0x08004000 (up to 261119 bytes)\n"
    "  enter                bring the unit into its bootloader\n"
    "  exit                 tell the bootloader to leave\n"
    "  read ADDR COUNT      read COUNT (0-126, decimal) bytes at ADDR (hexadecimal)\n"
    "  write ADDR \"HEX\"     write up to 124 bytes given as hexadecimal text at ADDR\n"
    "\n"
    "Status texts go to standard output, the progress bar to standard error\n"
    "(terminals only). Ctrl-C aborts a download.\n"
    "Exit status: 0 success, 1 the unit did not confirm, 2 usage or image file\n"
    "error, 3 the link could not be opened, 130 download aborted.\n";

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
  *error = "unknown option " + name;
  return false;
}

bool TakeCommand(const std::vector<const char*>& words, CliOptions* o, std::string* error) {
  if (words.empty()) {
    *error = "no command given (download, enter, exit, read or write)";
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
      {"download", CliCommand::kDownload, 1, "download IMAGE.bin"},
      {"enter", CliCommand::kEnter, 0, "enter"},
      {"exit", CliCommand::kExit, 0, "exit"},
      {"read", CliCommand::kRead, 2, "read ADDR COUNT"},
      {"write", CliCommand::kWrite, 2, "write ADDR \"HEX BYTES\""},
  };
  const Shape* shape = nullptr;
  for (const Shape& s : kShapes) {
    if (command == s.name) shape = &s;
  }
  if (shape == nullptr) {
    *error = "unknown command '" + command + "' (download, enter, exit, read or write)";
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
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      if (!TakeOption(arg, argv[++i], options, error)) return false;
    } else {
      words.push_back(argv[i]);
    }
  }
  if (options->host.empty() == options->serial.empty()) {
    *error = "give either --host HOST (TCP) or --port COMn|/dev/DEVICE (serial)";
    return false;
  }
  if (options->tcpPortGiven && options->host.empty()) {
    *error = "--tcp-port goes with --host, not with --port";
    return false;
  }
  if (options->baudRateGiven && options->serial.empty()) {
    *error = "--baud goes with --port, not with --host";
    return false;
  }
  return TakeCommand(words, options, error);
}

const char* CliUsage() { return kUsage; }
