// Command line of lorvane-iap: what to link to and which command to run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

constexpr int32_t kDefaultTcpPort = 8899;
constexpr int32_t kDefaultBaudRate = 57600;

enum class CliCommand { kNone, kDownload, kEnter, kExit, kRead, kWrite, kPorts, kCheck, kVerify, kIdentify, kBackup };

// Each trace file's limit in bytes, unless --trace-limit says otherwise,
// and the least it may say: room for a few attempts and the cut's own line.
constexpr uint64_t kDefaultTraceLimit = uint64_t{64} << 20;
constexpr uint64_t kLeastTraceLimit = 4096;

// Units upgraded at once by a fleet download at most.
constexpr int32_t kMaxJobs = 4096;

struct CliOptions {
  bool help = false;     // --help or --version: print helpText and stop
  std::string helpText;
  std::string host;    // --host: TCP link
  int32_t tcpPort = kDefaultTcpPort;
  bool tcpPortGiven = false;
  std::string serial;  // --port: COMn or a device path
  int32_t baudRate = kDefaultBaudRate;
  bool baudRateGiven = false;
  CliCommand command = CliCommand::kNone;
  std::string image;    // download, check
  std::string expectSha256;  // --expect-sha256: the image's SHA-256 must be this (lower case)
  bool forceImage = false;   // --force-image: take an image that does not look like firmware
  DWORD address = 0;    // read, write
  BYTE count = 0;       // read
  std::string hexText;  // write
  std::string backupFile;  // backup: the file it writes
  int32_t backupSize = 0;  // backup --size: bytes from 0x08004000; 0 takes the record's image
  bool verify = false;    // download: --verify given (reading the image back is the default)
  bool noVerify = false;  // download: --no-verify, no whole-image read-back on a clean link
  bool full = false;      // download --full: erase and write every page, even those the unit holds already
  bool json = false;      // one JSON summary on standard output at the end
  bool jsonLines = false; // --json-lines: events as they happen on standard output, the summary last
  std::string trace;      // --trace FILE, "-" for standard error
  uint64_t traceLimit = kDefaultTraceLimit;  // --trace-limit SIZE: bytes per trace file
  bool traceLimitGiven = false;
  std::string hostsFile;  // --hosts: run the command on every unit listed
  int32_t rounds = 3;     // --rounds: rounds a download may make
  bool roundsGiven = false;
  int32_t jobs = 1;       // --jobs: units at a time
  bool jobsGiven = false;
  std::string report;     // --report FILE.csv: per-unit results
  bool append = false;    // --append: add to an existing report
  int32_t canary = 0;     // --canary N: the first N units go first, alone
  std::string maxFailures;  // --max-failures K or K%: no unit starts once that many failed
  std::string retryFailed;  // --retry-failed REPORT.csv: only the units it lists as not completed
  std::string audit;      // --audit FILE: one JSON line a unit appended
  bool verbose = false;   // -v: where the defaults came from, the rounds' notes
  bool quiet = false;     // -q: no progress and no notes on standard error
  std::string linkFrom;   // where a link that the command line did not give came from
  std::string baudFrom;   // where a rate that the command line did not give came from
};

// The serial line's baud rate, or 0 on TCP (where the tool sets no rate).
inline int32_t SerialBaud(const CliOptions& o) { return o.host.empty() ? o.baudRate : 0; }

// Fills *options from argv (argv[0] is the program). On a usage error returns
// false with a sentence in *error that names the option or word at fault.
// --json is honoured even then, so that the error can be answered in JSON.
bool ParseCliOptions(int argc, char** argv, CliOptions* options, std::string* error);

// The --help text.
std::string CliUsage();

// Every name of every option the parser takes ("--host", "-v", ...), so that
// a test can hold the help's table to it.
std::vector<std::string> ParserOptionNames();

// Checks of single values, shared by the parser and its tests. Each returns
// an empty text when the value is good, otherwise what is wrong with it.
std::string CheckWriteData(const std::string& text);  // "0A 1B FF": pairs of hex digits and blanks
std::string CheckAddress(const std::string& text);    // up to 8 hex digits, optional 0x
std::string CheckReadCount(const std::string& text);  // a decimal number from 0 to 126
std::string CheckHostName(const std::string& host);   // a name or IPv4 address the link can hold
std::string CheckBaudRate(const std::string& text);   // one of the window's rates
// A size in bytes: up to 9 decimal digits, optionally followed by K, M or G
// (1024, 1024^2, 1024^3; either case). False for anything else and for
// sizes past 2^50 bytes.
bool ParseByteSize(const std::string& text, uint64_t* bytes);
std::string CheckTraceLimit(const std::string& text);  // a size from kLeastTraceLimit
