// The fleet's host list and its reports: pure text in, text out.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "cli/cli_options.h"
#include "cli/fleet.h"
#include "cli/json.h"
#include "util/printable.h"

namespace {
constexpr long kMaxPort = 65535;

std::string Trim(const std::string& text) {
  // Stripping \r as well lets a list with Windows line ends read like any other.
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::string Lower(std::string text) {
  // The cast matters: std::tolower is undefined for a negative char, which a non-ASCII byte can
  // be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string AtLine(int32_t line, const std::string& reason) { return "line " + std::to_string(line) + ": " + reason; }

// Returns false so that a caller can store the reason and fail in one statement.
bool Refuse(std::string* reason, const std::string& text) {
  *reason = text;
  return false;
}

// One entry without comment and white space.
bool ParseEntry(const std::string& entry, int32_t defaultPort, FleetUnit* unit, std::string* reason) {
  // Splits at the first colon; without one, substr up to npos takes the whole entry as the host.
  // In "plc:80:1" the port text is "80:1", which the digit test refuses.
  const size_t colon = entry.find(':');
  unit->host = entry.substr(0, colon);
  unit->port = defaultPort;
  const std::string hostFault = CheckHostName(unit->host);
  if (!hostFault.empty()) return Refuse(reason, hostFault);
  if (colon == std::string::npos) return true;
  const std::string port = entry.substr(colon + 1);
  // At most five digits keeps strtol far from overflow. Text that is no number becomes 0 and fails
  // the range test, as "70000" does by its value; "00080" passes as 80.
  const bool digits = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
  const long value = digits ? std::strtol(port.c_str(), nullptr, 10) : 0;
  if (value < 1 || value > kMaxPort) return Refuse(reason, "'" + Printable(port) + "' is not a port from 1 to 65535");
  unit->port = static_cast<int32_t>(value);
  return true;
}

// A field of the report, quoted when it holds a separator, quote or line
// end. A spreadsheet would take a field that starts with = + - or @ for a
// formula (a host "-2-3", a crafted detail): a ' in front keeps it text.
std::string CsvField(const std::string& field) {
  // The ' goes in front before the quoting below, so it ends up inside the quotes: =a,b becomes
  // "'=a,b".
  const bool formula = !field.empty() && std::string("=+-@").find(field[0]) != std::string::npos;
  const std::string text = formula ? "'" + field : field;
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (const char c : text) {
    // A quote within a quoted field is written twice, as CSV readers expect.
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

std::string Pad(const std::string& text, size_t width) {
  // Longer text is returned whole, never cut, so it pushes later columns to the right; the test
  // also keeps the unsigned subtraction from wrapping.
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}
}  // namespace

// Stops at the first bad entry. On false, *units may already hold the entries before it, so a
// caller must go by the return value.
bool ParseHostList(const std::string& text, int32_t defaultPort, std::vector<FleetUnit>* units, std::string* error) {
  units->clear();
  // Lower-case "host:port" to its line: a large list is checked in one pass.
  std::unordered_map<std::string, int32_t> listed;
  int32_t line = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string entry = text.substr(pos, end - pos);
    // Moved on before any continue, so a skipped line cannot be read again; line counts blank and
    // comment lines too, which keeps the numbers in messages true to the file.
    pos = end + 1;
    ++line;
    // A # starts a comment anywhere in the line: "plc:80 # lab" leaves "plc:80".
    entry = Trim(entry.substr(0, entry.find('#')));
    if (entry.empty()) continue;
    FleetUnit unit;
    unit.line = line;
    std::string reason;
    if (!ParseEntry(entry, defaultPort, &unit, &reason)) return Refuse(error, AtLine(line, reason));
    // The key is built after the default port is filled in: with default port 80, "PLC" and
    // "plc:80" are the same unit. emplace leaves an existing entry alone, so the message can name
    // the line that listed it first.
    const auto other = listed.emplace(Lower(UnitName(unit)), line);
    if (!other.second) {
      return Refuse(error, AtLine(line, UnitName(unit) + " is already listed on line " +
                                            std::to_string(other.first->second)));
    }
    units->push_back(unit);
  }
  // A list of nothing but blank lines and comments is an error, not an empty success.
  if (units->empty()) return Refuse(error, "the list names no unit");
  return true;
}

const char* UnitStateName(UnitState state) {
  switch (state) {
    case UnitState::kCompleted: return "completed";
    case UnitState::kFailed: return "failed";
    case UnitState::kAborted: return "aborted";
    case UnitState::kNotStarted: return "not started";
  }
  return "?";
}

void ReadUnitSummary(UnitResult* result) {
  const Json summary = ParseJsonText(result->summary);
  if (!summary.is_object()) {
    result->summary.clear();
    return;
  }
  const auto outcome = summary.find("outcome");
  if (outcome != summary.end() && outcome->is_string()) result->outcome = outcome->get<std::string>();
  const auto rounds = summary.find("rounds");
  if (rounds != summary.end() && rounds->is_array()) result->rounds = static_cast<int>(rounds->size());
  const auto size = summary.find("image_size");
  if (size != summary.end() && size->is_number_integer()) result->imageSize = size->get<int64_t>();
  const auto sha = summary.find("image_sha256");
  if (sha != summary.end() && sha->is_string()) result->imageSha256 = sha->get<std::string>();
  const auto step = summary.find("failed_step");
  if (step != summary.end() && step->is_string()) result->failedStep = step->get<std::string>();
  const auto current = summary.find("already_current");
  if (current != summary.end() && current->is_boolean()) result->alreadyCurrent = current->get<bool>();
  const auto skipped = summary.find("pages_skipped");
  if (skipped != summary.end() && skipped->is_number_integer()) result->pagesSkipped = skipped->get<int64_t>();
}

std::string UnitName(const FleetUnit& unit) { return unit.host + ":" + std::to_string(unit.port); }

// Joins host and port with _ because Windows file names cannot hold a colon: prefix "t", host
// "plc" and port 80 give "t.plc_80". ParseHostList refuses duplicates regardless of case, so units
// of one list get distinct paths even where file names ignore case.
std::string UnitTracePath(const std::string& prefix, const FleetUnit& unit) {
  return prefix + "." + unit.host + "_" + std::to_string(unit.port);
}

std::string UnitLine(const UnitResult& r, size_t ended, size_t total) {
  char count[32];
  std::snprintf(count, sizeof count, "[%zu/%zu]", ended, total);
  std::string line = std::string(count) + " " + Pad(UnitName(r.unit), 21) + " " + Pad(UnitStateName(r.state), 11) +
                     " " + Seconds(r.seconds) + " s  " + Printable(r.outcome);
  if (!r.detail.empty() && r.detail != r.outcome) line += " (" + Printable(r.detail) + ")";
  if (r.alreadyCurrent) line += " (it held the image already: nothing written)";
  return line;
}

std::string FleetTable(const std::vector<UnitResult>& results, const std::string& image) {
  std::string table = image.empty() ? std::string() : "image " + image + "\n";
  table +=
      Pad("unit", 22) + Pad("result", 12) + Pad("exit", 6) + Pad("seconds", 9) + Pad("rounds", 8) + "outcome\n";
  size_t completed = 0;
  size_t current = 0;
  for (const UnitResult& r : results) {
    completed += r.state == UnitState::kCompleted;
    current += r.state == UnitState::kCompleted && r.alreadyCurrent;
    const std::string code = r.exitCode >= 0 ? std::to_string(r.exitCode) : "-";
    const std::string rounds = r.rounds > 0 ? std::to_string(r.rounds) : "-";
    table += Pad(UnitName(r.unit), 22) + Pad(UnitStateName(r.state), 12) + Pad(code, 6) + Pad(Seconds(r.seconds), 9) +
             Pad(rounds, 8) + Printable(r.outcome) + "\n";
  }
  table += std::to_string(completed) + " of " + std::to_string(results.size()) + " units completed";
  if (completed < results.size()) table += ", " + std::to_string(results.size() - completed) + " did not";
  if (current > 0) table += "; " + std::to_string(current) + " held the image already";
  return table + "\n";
}

std::string FleetCsvHeader() {
  return "host,port,result,exit_code,seconds,rounds,outcome,detail,image_size,image_sha256,image,start_utc,end_utc,"
         "failed_step,already_current\n";
}

std::string FleetCsvRow(const UnitResult& r) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
  return CsvField(r.unit.host) + "," + std::to_string(r.unit.port) + "," + UnitStateName(r.state) + "," +
         (r.exitCode >= 0 ? std::to_string(r.exitCode) : std::string()) + "," + seconds + "," +
         (r.rounds > 0 ? std::to_string(r.rounds) : std::string()) + "," + CsvField(r.outcome) + "," +
         CsvField(r.detail) + "," + (r.imageSize >= 0 ? std::to_string(r.imageSize) : std::string()) + "," +
         CsvField(r.imageSha256) + "," + CsvField(r.image) + "," + r.startUtc + "," + r.endUtc + "," +
         CsvField(r.failedStep) + "," + (r.alreadyCurrent ? "true" : "false") + "\n";
}

// Rows follow the order of results; with no results the header stands alone.
std::string FleetCsv(const std::vector<UnitResult>& results) {
  std::string csv = FleetCsvHeader();
  for (const UnitResult& r : results) csv += FleetCsvRow(r);
  return csv;
}
