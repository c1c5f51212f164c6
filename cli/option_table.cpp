#include "cli/option_table.h"

#include <algorithm>
#include <cstring>

#include "cli/commands.h"
#include "cli/os_words.h"
#include "protocol/download_rounds.h"

namespace {

constexpr unsigned kDownloadOnly = CommandBit(CliCommand::kDownload);
// The options a download shares with the commands that read a unit.
constexpr unsigned kDownloadAndReads = kDownloadOnly | kUnitStateCommands;
constexpr size_t kHelpColumns = 79;
constexpr size_t kOptionColumn = 28;  // where an option's help starts

const char kDescription[] =
    "Links to one unit over TCP (default port 8899) or a serial port (8N1, default 57600 baud) and runs "
    "one bootloader command.";

// Words to lines of at most kHelpColumns, the lines after the first
// indented as far as the first starts.
std::string Wrapped(const std::string& text, size_t indent) {
  std::string out;
  size_t used = indent;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    if (!out.empty() && used + 1 + word.size() > kHelpColumns) {
      out += "\n" + std::string(indent, ' ');
      used = indent;
    } else if (!out.empty()) {
      out += ' ';
      ++used;
    }
    out += word;
    used += word.size();
  }
  return out;
}

// "  --host HOST     the unit's ...": the head, then its help in a column.
std::string Row(const std::string& head, const std::string& help) {
  const std::string lead = "  " + head;
  const std::string gap = lead.size() + 2 > kOptionColumn ? "\n" + std::string(kOptionColumn, ' ')
                                                          : std::string(kOptionColumn - lead.size(), ' ');
  return lead + gap + Wrapped(help, kOptionColumn) + "\n";
}

std::string OptionLine(const OptionRow& row) {
  const std::string head = std::string(row.names) + (row.valueName[0] != '\0' ? std::string(" ") + row.valueName : "");
  return Row(head, row.help + (row.defaultText.empty() ? "" : " (default " + row.defaultText + ")"));
}

std::string Paragraph(std::string text) {
  for (char& c : text) c = c == '\n' ? ' ' : c;
  return Wrapped(text, 0) + "\n";
}

std::string Defaults() {
  return Paragraph(std::string("Defaults: with no --host, --port or --hosts the link comes from LORVANE_HOST or "
                               "LORVANE_PORT, else from host= or port= in ") +
                   oswords::kConfigFile +
                   "; the rate from --baud, else LORVANE_BAUD, else baud= there. The command line wins over the "
                   "environment, the environment over the file.");
}

std::string Footer() {
  return std::string("\nExamples:\n"
                     "  lorvane-iap --host 192.168.1.50 download firmware.bin\n"
                     "  lorvane-iap --port COM3 --baud 115200 read 08004000 16\n") +
         oswords::kSerialExample +
         "  lorvane-iap download fw.bin --hosts units.txt --jobs 4 --report result.csv\n"
         "\n" +
         Defaults() + "\n" +
         Paragraph(std::string("Status texts go to standard output, the progress to standard error (a bar on a "
                               "terminal, a line every 10 % or 5 s elsewhere). ") +
                   oswords::kStopHelp) +
         "\n"
         "Exit status: 0 success (every unit, with --hosts), 1 the unit did not\n"
         "confirm (or a unit failed), 2 usage or image file error, 3 the link could\n"
         "not be opened, 4 image and record read back right but the unit did not\n"
         "confirm leaving its bootloader (a power cycle starts the new image),\n"
         "130 aborted.\n";
}

std::string CommandUsage(const CliCommandEntry& entry) {
  std::string line = std::string("Usage: lorvane-iap [OPTIONS] ") + entry.name;
  for (const CommandWord& word : entry.words) line += std::string(" ") + word.name;
  return line + "\n";
}

// Edits between two texts: how far a typo is from a name.
size_t Distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The names of a row: "-v, --verbose" has two.
std::vector<std::string> NamesOf(const OptionRow& row) {
  std::vector<std::string> names;
  std::string all = row.names;
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find(", ", at);
    if (end == std::string::npos) end = all.size();
    names.push_back(all.substr(at, end - at));
    at = end + 2;
  }
  return names;
}

std::string Bare(const std::string& name) {
  const size_t letters = name.find_first_not_of('-');
  return letters == std::string::npos ? std::string() : name.substr(letters);
}

}  // namespace

const std::vector<OptionRow>& OptionRows() {
  static const std::vector<OptionRow> kRows = {
      {"--host", "HOST", "the unit's IPv4 address or name (TCP link); HOST:PORT names the port too, as a host list does",
       "LORVANE_HOST, then host= of the file",
       kLinkCommands},
      {"--tcp-port", "PORT", "TCP port, 1 to 65535", "8899", kLinkCommands},
      {"--port", oswords::kPortTypeName, oswords::kPortHelp, "LORVANE_PORT, then port= of the file", kLinkCommands},
      {"--baud", "RATE", "serial rate: 9600, 19200, 38400, 57600 or 115200; with --port",
       "LORVANE_BAUD, then baud= of the file, then 57600", kLinkCommands},
      {"--hosts", "FILE",
       "download to, verify, identify or back up every unit listed in FILE (HOST[:PORT] a line, # comments), each "
       "in a process of its own",
       "",
       kDownloadAndReads},
      {"--jobs", "N", "with --hosts: at most N units at a time, 1 to " + std::to_string(kMaxJobs), "1",
       kDownloadAndReads},
      {"--report", "FILE.csv", "with --hosts: write the per-unit results as CSV; an existing report is refused",
       "", kDownloadAndReads},
      {"--append", "", "with --report: add the rows to an existing report", "", kDownloadOnly},
      {"--canary", "N",
       "with --hosts: the first N units of the list go first, alone; the rest start only once all N completed", "",
       kDownloadOnly},
      {"--max-failures", "K|K%",
       "with --hosts: once K units (or K% of the list) did not complete, start no further unit; the rest are "
       "reported \"not started\"",
       "", kDownloadOnly},
      {"--retry-failed", "REPORT.csv",
       "with --hosts: run only the units of the list that REPORT.csv, a report of an earlier run, lists as not "
       "completed",
       "", kDownloadOnly},
      {"--audit", "FILE",
       "with --hosts: append one JSON line a unit to FILE (who, where, the unit, the image's SHA-256, what it "
       "held after, the outcome, when)",
       "", kDownloadOnly},
      {"--rounds", "N",
       "rounds a download may make, 1 to " + std::to_string(kMostRounds) +
           ": after a failure the next round opens the link again and goes on from the first page not known "
           "good; 1 is a single pass",
       "3", kDownloadAndReads},
      {"--size", "N", "backup: read N bytes from 0x08004000 instead of the image the record describes", "",
       CommandBit(CliCommand::kBackup)},
      {"--verify", "",
       "read the whole image back before the information record is written; a difference stops the download",
       "on", kDownloadOnly},
      {"--no-verify", "",
       "skip reading the whole image back while the link stays clean (faster; a write confirmed but not stored "
       "then goes unseen); the record is still read back",
       "", kDownloadOnly},
      {"--full", "",
       "erase and write the whole image; without it the unit's flash is compared first, and the erase and the "
       "writes begin at the first page that differs (a unit that holds the image and record gets nothing written)",
       "", kDownloadOnly},
      {"--expect-sha256", "HEX",
       "refuse the image unless its SHA-256 (of the raw image, after a HEX file's conversion) is this, before "
       "any link opens",
       "", kDownloadOnly | CommandBit(CliCommand::kCheck) | CommandBit(CliCommand::kVerify)},
      {"--force-image", "",
       "take an image that does not look like firmware for the unit (not a raw image, a stack pointer outside "
       "RAM, a reset vector outside the image at 0x08004000); what was found is still told",
       "", kDownloadOnly | CommandBit(CliCommand::kCheck)},
      {"--trace", "FILE",
       "log every byte sent and received and every attempt's outcome to FILE ('-': standard error); with --hosts "
       "each unit writes FILE.HOST_PORT",
       "", kLinkCommands},
      {"--trace-limit", "SIZE",
       "with --trace: at most SIZE bytes a trace file (bytes, or with K, M or G; at least 4K); a cut trace ends "
       "with a line that says so, and the run goes on",
       "64M", kLinkCommands},
      {"--json", "", "print one JSON summary at the end on standard output (the status texts then go to standard "
                     "error)",
       "", kEveryCommand},
      {"--json-lines", "",
       "print events as they happen, one JSON object a line: begin, progress (at most 4 a second), round, end "
       "(the summary); each with \"schema\": 1 and the unit",
       "", kDownloadAndReads},
      {"-v, --verbose", "", "say on standard error where the link and rate came from and which settings file counts", "",
       kEveryCommand},
      {"-q, --quiet", "", "no progress, no English meanings and no image line on standard error; failures and rounds are still told", "",
       kEveryCommand},
      {"-h, --help", "", "this help; COMMAND --help for one command", "", kEveryCommand},
      {"--version", "", "the version", "", CommandBit(CliCommand::kNone)},
  };
  return kRows;
}

const OptionRow* FindOptionRow(const std::string& name) {
  for (const OptionRow& row : OptionRows()) {
    for (const std::string& known : NamesOf(row)) {
      if (known == name) return &row;
    }
  }
  return nullptr;
}

std::string NearestOption(const std::string& typed) {
  const std::string bare = Bare(typed.substr(0, typed.find('=')));
  if (bare.empty()) return std::string();
  std::string best;
  size_t bestDistance = std::string::npos;
  for (const OptionRow& row : OptionRows()) {
    const std::vector<std::string> names = NamesOf(row);
    const std::string& longName = names.back();
    for (const std::string& name : names) {
      const std::string candidate = Bare(name);
      // One letter is taken as the first letter of a long name: -b, --baud.
      size_t distance = bare.size() == 1 ? (candidate[0] == bare[0] ? 0 : std::string::npos) : Distance(bare, candidate);
      if (bare.size() > 1 && candidate.compare(0, bare.size(), bare) == 0) distance = 0;  // a prefix: --verb
      // A name with more after it: --baud-rate.
      if (candidate.size() >= 3 && bare.compare(0, candidate.size(), candidate) == 0) distance = std::min<size_t>(distance, 1);
      if (distance < bestDistance) {
        bestDistance = distance;
        best = longName;
      }
    }
  }
  // More edits than a third of the word is another word, not a typo.
  const size_t nearEnough = std::max<size_t>(1, bare.size() / 3);
  return bestDistance <= nearEnough ? best : std::string();
}

std::string HelpText(CliCommand command) {
  const CliCommandEntry* entry = FindCliCommand(command);
  std::string text;
  if (entry == nullptr) {
    text = "Usage: lorvane-iap [OPTIONS] COMMAND [WORDS]\n\n" + Paragraph(kDescription) + "\nCommands:\n";
    for (const CliCommandEntry& each : CliCommands()) {
      std::string head = each.name;
      for (const CommandWord& word : each.words) head += std::string(" ") + word.name;
      text += Row(head, each.help);
    }
  } else {
    text = CommandUsage(*entry) + "\n" + Paragraph(std::string(entry->help) + ".");
    if (!entry->words.empty()) text += "\nWords:\n";
    for (const CommandWord& word : entry->words) {
      text += Row(word.name, word.help);
    }
  }
  text += "\nOptions:\n";
  for (const OptionRow& row : OptionRows()) {
    if (entry == nullptr || (row.commands & CommandBit(command)) != 0) text += OptionLine(row);
  }
  if (entry == nullptr) return text + Footer();
  if ((CommandBit(command) & kLinkCommands) != 0) text += "\n" + Defaults();
  return text;
}
