/*
 * Turns the command line into a CliOptions, or into one error text. ParseCliOptions first scans
 * the raw words for mistakes that CLI11 would misread, then lets CLI11 parse through a Parser
 * bound to the options. It next converts the numbers that were kept as text, splits HOST:PORT, and
 * fills an open link or rate from the environment and the settings file. The rules that depend on
 * the command are tested last, because they must see the link that is finally used. The check
 * functions share one convention: an empty string accepts the value, and other text is the error.
 */
#include "cli/cli_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "cli/commands.h"
#include "cli/fleet_waves.h"
#include "cli/link_defaults.h"
#include "cli/option_table.h"
#include "cli/os_services.h"
#include "cli/os_words.h"
#include "protocol/download_rounds.h"
#include "protocol/flow.h"
#include "state/globals.h"
#include "util/pack.h"
#include "util/printable.h"
#include "util/sha256.h"
#include "util/version.h"

namespace {

// A reply carries at most 126 payload bytes, so no larger read can succeed.
constexpr long kMaxReadCount = 126;

// Nine digits at most keeps std::stol in range even where long has 32 bits: 999999999 is below
// 2147483647. Signs, blanks and empty text are refused.
bool AllDigits(const std::string& text) {
  if (text.empty() || text.size() > 9) return false;
  for (const char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

// Both bounds are inclusive. Text that is not all digits fails before the conversion, so std::stol
// cannot throw here.
bool DecimalIn(const std::string& text, long low, long high) {
  if (!AllDigits(text)) return false;
  const long v = std::stol(text);
  return v >= low && v <= high;
}

// Compares text, not numbers, so "09600" is refused although its value is a known rate.
bool IsWindowBaudRate(const std::string& text) {
  for (int32_t known : g_baudRates) {
    if (text == std::to_string(known)) return true;
  }
  return false;
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Hexadecimal as the window reads it, with an optional 0x that the window's
// own field shows as a label.
std::string AddressDigits(const std::string& text) {
  // A bare "0x" is too short to count as a prefix, so it stays whole and CheckAddress refuses it
  // for its 'x'.
  const bool prefixed = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  return prefixed ? text.substr(2) : text;
}

// Words of the command line are echoed in errors: control bytes in them
// are shown, not obeyed by the terminal.
std::string Quoted(const std::string& text) { return "'" + Printable(text) + "'"; }

// A check for CLI11 made of one of this file's rules.
CLI::Validator Rule(std::function<std::string(const std::string&)> rule) {
  // CLI11 lets a validator change the value through the reference; a rule sees it as const, so the
  // text is stored as typed.
  return CLI::Validator([rule](std::string& value) { return rule(value); }, "");
}

// "HOST" or "HOST:PORT", as a line of a host list gives a unit.
std::string CheckHostAndPort(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return CheckHostName(text);
  // Splits at the first colon: "unit:9000" gives port "9000", while "a:1:2" gives "1:2", which is
  // not a number and is refused.
  const std::string port = text.substr(colon + 1);
  if (!DecimalIn(port, 1, 65535)) return "the port after ':' must be a number from 1 to 65535, not " + Quoted(port);
  return CheckHostName(text.substr(0, colon));
}

// Options whose meaning depends on the command; CLI11 has checked each value.
std::string CheckCombination(const CliOptions& o) {
  // The caller must have settled the command before this runs: FindCliCommand's result is
  // dereferenced without a test.
  const bool fleet = !o.hostsFile.empty();
  const int links = !o.host.empty() + !o.serial.empty() + fleet;
  if (!o.expectSha256.empty() && o.command != CliCommand::kDownload && o.command != CliCommand::kCheck &&
      o.command != CliCommand::kVerify) {
    return "--expect-sha256 goes with the download, check and verify commands only";
  }
  if (o.jsonLines && o.command != CliCommand::kDownload && !FindCliCommand(o.command)->readsUnitState) {
    return "--json-lines goes with the download, verify, identify and backup commands only";
  }
  if (o.forceImage && o.command != CliCommand::kDownload && o.command != CliCommand::kCheck) {
    return "--force-image goes with the download and check commands only";
  }
  if (o.full && o.command != CliCommand::kDownload) return "--full goes with the download command only";
  // Returns before the rule that a link is required, which this command could not meet.
  // TakeLinkDefaults skips it as well, so a host in the environment does not count as a link
  // option here.
  if (o.command == CliCommand::kCheck) {
    if (links != 0 || o.tcpPortGiven || o.baudRateGiven) return "check opens no link: it takes no link options";
    if (!o.trace.empty() || o.verify || o.noVerify || o.roundsGiven) {
      return "check takes no --trace, --verify, --no-verify or --rounds";
    }
    return std::string();
  }
  // Leaves early for the same reason as check.
  if (o.command == CliCommand::kPorts) {
    if (links != 0 || o.tcpPortGiven || o.baudRateGiven) return "ports takes no link options";
    if (!o.trace.empty() || o.verify || o.noVerify) return "ports takes no --trace, --verify or --no-verify";
    return std::string();
  }
  if (o.baudRateGiven && o.serial.empty()) return "--baud requires --port";
  // The parser already refuses --tcp-port beside --port; this also covers a serial port that came
  // from the defaults.
  if (o.tcpPortGiven && !o.serial.empty()) return "--tcp-port goes with --host, not with the serial port " + Quoted(o.serial);
  if (links == 0) {
    return std::string("give either --host HOST (TCP), --port ") + oswords::kPortTypeName +
           " (serial) or --hosts FILE (many units)";
  }
  const bool readsUnit = FindCliCommand(o.command)->readsUnitState;
  if (fleet && o.command != CliCommand::kDownload && !readsUnit) {
    return "--hosts goes with the download, verify, identify and backup commands only";
  }
  // Zero means that --size was not given, which works because the parser accepts no size below 1.
  if (o.backupSize != 0 && o.command != CliCommand::kBackup) return "--size goes with the backup command only";
  if (fleet && o.trace == "-") return "with --hosts, --trace needs a file name: each unit writes a file of its own";
  if (o.verify && o.command != CliCommand::kDownload) return "--verify goes with the download command only";
  if (o.noVerify && o.command != CliCommand::kDownload) return "--no-verify goes with the download command only";
  if (o.roundsGiven && o.command != CliCommand::kDownload && !readsUnit) {
    return "--rounds goes with the download, verify, identify and backup commands only";
  }
  return std::string();
}

// The parser's description of the command line, bound to *o. Every word
// that is not an option belongs to the command, wherever options stand.
struct Parser {
  // Declared ahead of the strings its options are bound to; the constructor body runs once they
  // all exist.
  CLI::App app{"", "lorvane-iap"};
  // Numbers are taken as text and read in decimal here: CLI11 would read
  // "010" as octal.
  std::string tcpPort;
  // This and the other number texts stay empty when their option is absent. Their checks refuse
  // empty text, so empty() is a reliable test for "not given".
  std::string jobs;
  std::string rounds;
  std::string canary;
  std::string traceLimit;
  std::string backupSize;
  // Receives the commands' positional words; which field a word fills is given by the command
  // table.
  CommandWords words;

  // The options keep references to *o and to this object's own strings, so both must stay in place
  // until parsing is over.
  explicit Parser(CliOptions* o) {
    app.set_version_flag("--version", std::string("lorvane-iap ") + LORVANE_VERSION);
    // Zero commands is allowed here so that ParseCliOptions can answer a missing command with its
    // own list of commands.
    app.require_subcommand(0, 1);
    auto* host = app.add_option("--host", o->host, "the unit's IPv4 address or name, or HOST:PORT (TCP link)")
                     ->type_name("HOST")
                     ->check(Rule(CheckHostAndPort));
    auto* tcpPortOption = app.add_option("--tcp-port", tcpPort, "TCP port (default 8899)")
                        ->type_name("PORT")
                        ->check(Rule([](const std::string& v) {
                          return DecimalIn(v, 1, 65535) ? "" : "needs a port number from 1 to 65535, not " + Quoted(v);
                        }));
    auto* port = app.add_option("--port", o->serial, oswords::kPortHelp)
                     ->type_name(oswords::kPortTypeName)
                     ->check(Rule(oswords::CheckPortName));
    app.add_option("--baud", o->baudRate, "serial rate")->type_name("RATE")->check(Rule(CheckBaudRate));
    auto* hosts = app.add_option("--hosts", o->hostsFile,
                                 "download to, verify, identify or back up every unit listed in FILE (HOST[:PORT] a line, "
                                 "# comments), "
                                 "each in a process of its own")
                      ->type_name("FILE");
    auto* jobsOption = app.add_option("--jobs", jobs, "with --hosts: at most N units at a time (default 1)")
                     ->type_name("N")
                     ->check(Rule([](const std::string& v) {
                       return DecimalIn(v, 1, kMaxJobs)
                                  ? ""
                                  : "needs a number from 1 to " + std::to_string(kMaxJobs) + ", not " + Quoted(v);
                     }));
    app.add_option("--rounds", rounds,
                   "download: rounds a download may make, 1 to " + std::to_string(kMostRounds) +
                       " (default 3): after a failure the next round opens the link again and goes on from the "
                       "first page not known good; 1 is a single pass")
        ->type_name("N")
        ->check(Rule([](const std::string& v) {
          return DecimalIn(v, 1, kMostRounds) ? ""
                                              : "needs a number from 1 to " + std::to_string(kMostRounds) + ", not " +
                                                    Quoted(v);
        }));
    app.add_option("--size", backupSize, "backup: read N bytes from 0x08004000 instead of the record's image")
        ->type_name("N")
        ->check(Rule([](const std::string& v) {
          return DecimalIn(v, 1, kMaxImageSize) ? ""
                                                : "needs a number of bytes from 1 to " + std::to_string(kMaxImageSize) +
                                                      ", not " + Quoted(v);
        }));
    auto* report = app.add_option("--report", o->report, "with --hosts: write the per-unit results as CSV")
                       ->type_name("FILE.csv");
    auto* append = app.add_flag("--append", o->append, "with --report: add the rows to an existing report");
    auto* canaryOption = app.add_option("--canary", canary,
                                  "with --hosts: the first N units of the list go first, alone; the rest start "
                                  "only once all N completed")
                       ->type_name("N")
                       ->check(Rule([](const std::string& v) {
                         return DecimalIn(v, 1, 1000000) ? "" : "needs a number of units from 1, not " + Quoted(v);
                       }));
    auto* maxFailures = app.add_option("--max-failures", o->maxFailures,
                                       "with --hosts: once K units (or K% of the list) did not complete, start no "
                                       "further unit; the rest are reported \"not started\"")
                            ->type_name("K|K%")
                            ->check(Rule([](const std::string& v) {
                              // The parsed limit is dropped: this only tests the text, and options
                              // keep it as text.
                              FailureLimit limit;
                              return ParseFailureLimit(v, &limit);
                            }));
    auto* retryFailed = app.add_option("--retry-failed", o->retryFailed,
                                       "with --hosts: run only the units of the list that REPORT.csv, a report of "
                                       "an earlier run, lists as not completed")
                            ->type_name("REPORT.csv");
    auto* audit = app.add_option("--audit", o->audit,
                                 "with --hosts: append one JSON line a unit to FILE (who, where, the unit, the "
                                 "image's SHA-256, what it held after, the outcome, when)")
                      ->type_name("FILE");
    auto* verify = app.add_flag("--verify", o->verify,
                                "download: read the whole image back before the information record is written "
                                "(the default); a difference stops the download");
    auto* noVerify = app.add_flag("--no-verify", o->noVerify,
                                  "download: skip reading the whole image back while the link stays clean "
                                  "(faster; a write confirmed but not stored then goes unseen); the record is "
                                  "still read back");
    verify->excludes(noVerify);
    app.add_flag("--full", o->full,
                 "download: erase and write the whole image, also the pages the unit holds already (without it "
                 "the unit's flash is compared first and only the pages from the first that differs are written)");
    // Kept in a variable because --trace-limit, added below, names it as the option it needs.
    auto* trace = app.add_option("--trace", o->trace,
                   "log every byte sent and received and every attempt's outcome to FILE ('-': standard error); "
                   "with --hosts each unit writes FILE.HOST_PORT")
        ->type_name("FILE")
        ->check(Rule([](const std::string& v) {
          // An empty name has to be refused, since an empty trace field means elsewhere that no
          // trace was asked for.
          return v.empty() ? "needs a file name, or - for standard error" : "";
        }));
    app.add_option("--trace-limit", traceLimit,
                   "with --trace: write at most SIZE bytes to each trace file (K, M or G for KiB, MiB, GiB; "
                   "default 64M, at least 4K); a last line then says the trace was cut, and the run goes on")
        ->type_name("SIZE")
        ->check(Rule(CheckTraceLimit))
        ->needs(trace);
    app.add_option("--expect-sha256", o->expectSha256,
                   "download, check: refuse the image unless its SHA-256 (of the raw image, after a HEX file's "
                   "conversion) is this, before any link opens")
        ->type_name("HEX")
        ->check(Rule([](const std::string& v) {
          return IsSha256Hex(v) ? "" : "needs a SHA-256 of 64 hex digits, not " + Quoted(v);
        }));
    app.add_flag("--force-image", o->forceImage, "take an image that does not look like firmware");
    auto* verbose = app.add_flag("-v,--verbose", o->verbose, "notes on standard error");
    verbose->excludes(app.add_flag("-q,--quiet", o->quiet, "no progress on standard error"));
    auto* jsonLines = app.add_flag("--json-lines", o->jsonLines,
                                   "download, verify, identify, backup: print events as they happen, one JSON object "
                                   "a line (begin, progress, round, end)");
    auto* json = app.add_flag("--json", o->json,
                 "print one JSON summary at the end on standard output (the status texts then go to standard error)");
    json->excludes(jsonLines);
    // Host, serial port and host list exclude one another, so the command line can name one kind
    // of link at most.
    host->excludes(port)->excludes(hosts);
    port->excludes(hosts);
    tcpPortOption->excludes(port);
    jobsOption->needs(hosts);
    report->needs(hosts);
    // --append needs --report, which in turn needs --hosts, so the host list is required through
    // the chain.
    append->needs(report);
    for (CLI::Option* fleetOnly : std::vector<CLI::Option*>{canaryOption, maxFailures, retryFailed, audit}) fleetOnly->needs(hosts);

    for (const CliCommandEntry& entry : CliCommands()) {
      CLI::App* sub = app.add_subcommand(entry.name, entry.help);
      // Lets options of the main parser stand after the command's name as well as before it.
      sub->fallthrough();
      for (const CommandWord& word : entry.words) {
        // word.text is a pointer to a member of CommandWords, so the table decides which string is
        // filled. Commands that use the same member share its storage, which is harmless as one
        // command at most is taken.
        CLI::Option* added = sub->add_option(word.name, words.*word.text, word.help)->required();
        if (word.check != nullptr) added->check(Rule(word.check));
      }
    }
  }
};

// The command CLI11 took, also after it stopped at an error.
CliCommand ChosenCommand(const CLI::App& app) {
  // Without an argument this returns the subcommands that were parsed, and at most one is allowed,
  // so the front is the command.
  const auto chosen = app.get_subcommands();
  if (chosen.empty()) return CliCommand::kNone;
  for (const CliCommandEntry& entry : CliCommands()) {
    if (chosen.front()->get_name() == entry.name) return entry.command;
  }
  return CliCommand::kNone;
}

// CLI11 says "The following argument was not expected: flash" for words it
// cannot place; say what they are taken for.
std::string ExplainExtras(const std::vector<std::string>& extras, CliCommand command) {
  // Words like options are looked for first: with "extra --bogus" left over, the message is about
  // --bogus, the likelier cause. A lone "-" is not taken for an option.
  for (const std::string& word : extras) {
    if (word.size() < 2 || word[0] != '-') continue;
    const std::string nearest = NearestOption(word);
    return "unknown option " + Quoted(word) + (nearest.empty() ? "" : "; did you mean " + nearest + "?");
  }
  const std::string word = extras.empty() ? std::string() : extras.front();
  if (command == CliCommand::kNone) {
    return "unknown command " + Quoted(word) + " (" + CommandList() + ")";
  }
  return Quoted(word) + " is one word too many for the " + CommandName(command) + " command";
}

// "--host --json enter" would take --json as the host: an option whose
// value is missing and followed by another option is a usage error.
std::string OptionWithoutValue(int argc, char** argv) {
  // Must be kept in step with the options in Parser that take a value; one missing here would not
  // get this message.
  const char* const kTakesValue[] = {"--host", "--tcp-port", "--port", "--baud", "--hosts", "--jobs", "--report",
                                     "--trace", "--expect-sha256", "--rounds", "--trace-limit", "--canary",
                                     "--max-failures", "--retry-failed", "--audit", "--size"};
  // Stops one short of the end, as each step looks at the word after. A value missing at the very
  // end is left to CLI11.
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string next = argv[i + 1];
    // A bare "--" has two characters and passes, as does "-", which --trace takes for standard
    // error.
    if (next.size() < 3 || next.compare(0, 2, "--") != 0) continue;
    for (const char* option : kTakesValue) {
      if (std::strcmp(argv[i], option) == 0) {
        return std::string(option) + " needs a value, not the option " + Quoted(next);
      }
    }
  }
  return std::string();
}

// A word that begins with '-' is an option, or a usage error: CLI11 would
// read "-hotfix.bin" as -h and print the help with status 0, and a fleet
// would count that as a unit done. A file of such a name goes after "--".
std::string WordLikeAnOption(int argc, char** argv, const CLI::App& app) {
  std::vector<const CLI::App*> scopes = {&app};
  // The empty filter asks for all subcommands. The call without an argument would list the parsed
  // ones, and nothing has been parsed yet.
  for (const CLI::App* sub : app.get_subcommands({})) scopes.push_back(sub);
  // Looks the name up whole, without its dashes: "-hotfix" searches the short names for "hotfix"
  // and does not stop at -h.
  const auto find = [&scopes](const std::string& word) -> const CLI::Option* {
    const bool isLong = word.compare(0, 2, "--") == 0;
    const std::string name = word.substr(isLong ? 2 : 1);
    for (const CLI::App* scope : scopes) {
      for (const CLI::Option* option : scope->get_options()) {
        const std::vector<std::string>& names = isLong ? option->get_lnames() : option->get_snames();
        if (std::find(names.begin(), names.end(), name) != names.end()) return option;
      }
    }
    return nullptr;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (word.size() < 2 || word[0] != '-') continue;
    const size_t equals = word.find('=');
    // With no '=' the position is npos and the whole word is looked up; "--jobs=4" is looked up as
    // "--jobs".
    const CLI::Option* option = find(word.substr(0, equals));
    if (option != nullptr) {
      // In "--baud 9600" the next word is the value and must not be judged as an option.
      // "--baud=9600" carries its own value, and a flag such as --json expects none, so neither
      // skips a word.
      if (equals == std::string::npos && option->get_expected_min() > 0) ++i;  // its value
      continue;
    }
    // A dot or slash suggests a file name. "--verfy" is therefore answered as a misspelt option,
    // while "-hotfix.bin" gets the advice about "--".
    if (word.find_first_of("./\\") == std::string::npos) {
      const std::string nearest = NearestOption(word);
      return "unknown option " + Quoted(word) + (nearest.empty() ? "" : "; did you mean " + nearest + "?");
    }
    return "unknown option " + Quoted(word) +
           "; a file whose name begins with '-' is taken as a file only after '--', as in: download -- " + word;
  }
  return std::string();
}

// What the command line leaves open, from the environment and the settings
// file; the file is read only when something is left open.
bool TakeLinkDefaults(CliOptions* o, std::string* error) {
  // These commands open no link, so neither a host in the environment nor an unreadable settings
  // file may make them fail.
  if (o->command == CliCommand::kPorts || o->command == CliCommand::kCheck) return true;
  // A host list counts as a link too: with --hosts given, no default host or port is looked for.
  const bool linkOpen = o->host.empty() && o->serial.empty() && o->hostsFile.empty();
  const LinkDefaults environment = EnvironmentDefaults();
  const bool envLink = !environment.host.empty() || !environment.port.empty();
  // The file is read only for what neither the command line nor the
  // environment gives.
  const bool rateOpen = !o->baudRateGiven && environment.baud.empty() && (linkOpen || !o->serial.empty());
  // Stays empty when the file is not read, and is passed on like that.
  LinkDefaults file;
  // With --port alone and no rate in the environment, the file is read for the rate. With --host
  // alone nothing is open, so a broken settings file does not stop the run.
  if ((linkOpen && !envLink) || rateOpen) {
    if (!FileDefaults(ConfigFilePath(), &file, error)) return false;
  }
  DefaultsOrigin origin;
  if (!ApplyLinkDefaults(environment, file, o, &origin, error)) return false;
  // Where the link and the rate came from is kept with the options once the defaults have been
  // applied.
  o->linkFrom = origin.link;
  o->baudFrom = origin.baud;
  return true;
}

}  // namespace

// Eight digits are the 32 bits of an address. The prefix is not counted, so "0x08004000" passes.
std::string CheckAddress(const std::string& text) {
  const std::string digits = AddressDigits(text);
  bool ok = !digits.empty() && digits.size() <= 8;
  for (const char c : digits) ok = ok && IsHexDigit(c);
  return ok ? "" : "must be hexadecimal (up to 8 digits, e.g. 08004000), not " + Quoted(text);
}

// The accepted rates come from g_baudRates, but the message spells them out: a change to the table
// needs a change here.
std::string CheckBaudRate(const std::string& text) {
  return IsWindowBaudRate(text) ? "" : "must be 9600, 19200, 38400, 57600 or 115200, not " + Quoted(text);
}

// Zero is accepted. The upper bound of 126 also lets ParseCliOptions narrow the count to a BYTE
// without loss.
std::string CheckReadCount(const std::string& text) {
  return DecimalIn(text, 0, kMaxReadCount) ? "" : "must be a decimal number from 0 to 126, not " + Quoted(text);
}

// Takes the host alone: a colon is not among the accepted characters, so a port must be cut off
// first, as CheckHostAndPort does.
std::string CheckHostName(const std::string& host) {
  // The link keeps host names in 100 bytes with the terminating NUL.
  constexpr size_t kMaxHostLength = 99;
  if (host.empty()) return "the host is missing";
  if (host.size() > kMaxHostLength) {
    return "the host name has " + std::to_string(host.size()) + " characters; the link takes at most 99";
  }
  for (const char c : host) {
    // The cast matters: isalnum is undefined for negative values, which a byte above 127 has where
    // char is signed.
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '.' && c != '-' && c != '_') {
      return Quoted(host) + " is not a host name or IPv4 address";
    }
  }
  return std::string();
}

// Reads decimal digits with an optional K, M or G in either case: "64M" is 64 << 20, or 67108864.
// On failure *bytes is left as it was.
bool ParseByteSize(const std::string& text, uint64_t* bytes) {
  constexpr uint64_t kMostBytes = uint64_t{1} << 50;
  std::string digits = text;
  unsigned shift = 0;
  // back() on an empty string is undefined; empty text falls through to AllDigits, which refuses
  // it.
  if (!digits.empty()) {
    switch (std::toupper(static_cast<unsigned char>(digits.back()))) {
      case 'K': shift = 10; break;
      case 'M': shift = 20; break;
      case 'G': shift = 30; break;
    }
    if (shift != 0) digits.pop_back();
  }
  // Also refuses a suffix on its own, since "K" leaves no digits.
  if (!AllDigits(digits)) return false;
  const uint64_t number = std::stoull(digits, nullptr, 10);
  // Shifting the limit down instead of the number up rules out overflow before it can happen. For
  // G the bound is 2^50 >> 30 = 1048576, so "1048576G" passes and "1048577G" does not.
  if (number > (kMostBytes >> shift)) return false;
  *bytes = number << shift;
  return true;
}

// Unreadable text and too small a size get separate messages: "4x" fails the first test, "1K" the
// second.
std::string CheckTraceLimit(const std::string& text) {
  uint64_t bytes = 0;
  if (!ParseByteSize(text, &bytes)) return "needs a size in bytes, or with K, M or G (e.g. 64M), not " + Quoted(text);
  if (bytes < kLeastTraceLimit) return "needs at least 4K (4096 bytes), not " + Quoted(text);
  return std::string();
}

std::string CheckWriteData(const std::string& text) {
  size_t bytes = 0;
  size_t i = 0;
  // Answers false past the end of the text, which is what stops the loops that skip blanks.
  const auto blank = [&text](size_t at) { return at < text.size() && (text[at] == ' ' || text[at] == '\t'); };
  while (blank(i)) ++i;
  while (i < text.size()) {
    // Each byte is exactly two hex digits followed by a blank or the end. "0A 1B" moves i from 0
    // to 3 to 5 and counts two bytes; "0A1B" fails at the missing blank, and "0A 1" at the missing
    // second digit.
    if (i + 1 >= text.size() || !IsHexDigit(text[i]) || !IsHexDigit(text[i + 1]) ||
        (i + 2 < text.size() && !blank(i + 2))) {
      return "must be bytes as pairs of hex digits separated by blanks, e.g. \"0A 1B FF\"; " + Quoted(text) +
             " is not";
    }
    ++bytes;
    i += 2;
    while (blank(i)) ++i;
  }
  // Empty text and text of blanks alone reach this point without an error, with nothing counted.
  if (bytes == 0) return "needs at least one byte, e.g. \"0A 1B FF\"";
  // The loop does not stop at the limit, so the message can give the full number of bytes.
  if (bytes > kMaxWriteData) return "takes at most 124 bytes, not " + std::to_string(bytes);
  return std::string();
}

// Expects freshly made options: a json flag or command already set would be kept by the early
// scans. It also returns true for help and version requests, with help set and no command filled
// in, so the caller must look at help first.
bool ParseCliOptions(int argc, char** argv, CliOptions* options, std::string* error) {
  Parser parser(options);
  // A usage error is answered in JSON too when JSON was asked for.
  for (int i = 1; i < argc; ++i) options->json = options->json || std::strcmp(argv[i], "--json") == 0;
  *error = OptionWithoutValue(argc, argv);
  if (!error->empty()) return false;
  *error = WordLikeAnOption(argc, argv, parser.app);
  if (!error->empty()) {
    // The summary of the error names the command all the same.
    for (int i = 1; i < argc && options->command == CliCommand::kNone; ++i) {
      // CLI11 has not run yet, so the command is found by comparing the raw words with the table's
      // names.
      for (const CliCommandEntry& entry : CliCommands()) {
        if (std::strcmp(argv[i], entry.name) == 0) options->command = entry.command;
      }
    }
    return false;
  }
  try {
    // CLI11 reports help, version and errors by exception. The help and version types derive from
    // ParseError, so their handlers must stand before it or they would be treated as usage errors.
    parser.app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    options->help = true;
    options->helpText = HelpText(ChosenCommand(parser.app));
    return true;
  } catch (const CLI::CallForVersion& e) {
    options->help = true;
    options->helpText = std::string(e.what()) + "\n";
    return true;
  } catch (const CLI::ParseError& e) {
    // Set even on failure, so that the error can be reported under the command it belongs to.
    options->command = ChosenCommand(parser.app);
    const bool extras = dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr;
    *error = extras ? ExplainExtras(parser.app.remaining(), options->command) : std::string(e.what());
    return false;
  }
  CLI::App& app = parser.app;
  options->command = ChosenCommand(app);
  options->tcpPortGiven = !parser.tcpPort.empty();
  // The rate is bound straight to the options, with no text in the parser to test, so the option's
  // count tells whether it was given.
  options->baudRateGiven = app.get_option("--baud")->count() > 0;
  options->jobsGiven = !parser.jobs.empty();
  // The value passed its check for 1 to 65535 during parsing, so the conversion cannot throw or
  // lose digits.
  if (options->tcpPortGiven) options->tcpPort = static_cast<int32_t>(std::stol(parser.tcpPort, nullptr, 10));
  // Until here the host may still be "HOST:PORT". "unit:9000" becomes host "unit" with port 9000,
  // marked as given just as --tcp-port would mark it.
  const size_t colon = options->host.find(':');
  if (colon != std::string::npos) {
    // Refused even when both name the same port.
    if (options->tcpPortGiven) {
      *error = "--host " + Printable(options->host) + " names its port: give no --tcp-port beside it";
      return false;
    }
    options->tcpPort = static_cast<int32_t>(std::stol(options->host.substr(colon + 1), nullptr, 10));
    options->tcpPortGiven = true;
    options->host.resize(colon);
  }
  if (options->jobsGiven) options->jobs = static_cast<int32_t>(std::stol(parser.jobs, nullptr, 10));
  if (!parser.canary.empty()) options->canary = static_cast<int32_t>(std::stol(parser.canary, nullptr, 10));
  options->roundsGiven = !parser.rounds.empty();
  if (options->roundsGiven) options->rounds = static_cast<int32_t>(std::stol(parser.rounds, nullptr, 10));
  options->traceLimitGiven = !parser.traceLimit.empty();
  // The result can be ignored: CheckTraceLimit has already parsed this same text successfully.
  if (options->traceLimitGiven) ParseByteSize(parser.traceLimit, &options->traceLimit);
  const CommandWords& words = parser.words;
  // Words that the chosen command does not take are simply empty here.
  options->image = words.image;
  options->hexText = words.data;
  options->backupFile = words.output;
  if (!parser.backupSize.empty()) options->backupSize = static_cast<int32_t>(std::stol(parser.backupSize, nullptr, 10));
  // The prefix is removed first, so HexToInt gets the bare digits.
  if (!words.address.empty()) options->address = HexToInt(AddressDigits(words.address).c_str());
  // Brings the expected hash to one spelling, lower case, for later comparison.
  for (char& c : options->expectSha256) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!words.count.empty()) options->count = static_cast<BYTE>(std::stol(words.count, nullptr, 10));
  // Reached when options were given but no command, which the parser allows.
  if (options->command == CliCommand::kNone) {
    *error = "no command given (" + CommandList() + ")";
    return false;
  }
  // Has to follow the host split, so that the host is final, and come before CheckCombination,
  // which would otherwise report a missing link that the defaults supply.
  if (!TakeLinkDefaults(options, error)) return false;
  *error = CheckCombination(*options);
  // An empty error text is the sign of success.
  return error->empty();
}

std::string CliUsage() { return HelpText(CliCommand::kNone); }

// Builds a parser without parsing anything and reads the names back with their dashes, so the list
// follows the real options. It covers the main parser, including CLI11's own help option, and not
// the commands' positional words.
std::vector<std::string> ParserOptionNames() {
  CliOptions unused;
  Parser parser(&unused);
  std::vector<std::string> names;
  for (const CLI::Option* option : parser.app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}
