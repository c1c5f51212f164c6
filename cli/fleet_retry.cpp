#include "cli/fleet_retry.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "util/printable.h"

namespace {
std::string Key(std::string host, const std::string& port) {
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host + ":" + port;
}

// The report keeps a cell that a spreadsheet would take for a formula as
// text with a ' in front.
std::string Unprotected(const std::string& field) {
  if (field.size() > 1 && field[0] == '\'' && std::string("=+-@").find(field[1]) != std::string::npos) {
    return field.substr(1);
  }
  return field;
}

int Column(const std::vector<std::string>& header, const char* name) {
  const auto at = std::find(header.begin(), header.end(), name);
  return at == header.end() ? -1 : static_cast<int>(at - header.begin());
}
}  // namespace

std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  bool any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
      continue;
    }
    any = true;
    if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      record.push_back(field);
      field.clear();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      record.push_back(field);
      field.clear();
      records.push_back(record);
      record.clear();
      any = false;
    } else {
      field += c;
    }
  }
  if (any || !field.empty() || !record.empty()) {
    record.push_back(field);
    records.push_back(record);
  }
  return records;
}

bool UnitsToRetry(const std::string& report, const std::vector<FleetUnit>& listed, std::vector<FleetUnit>* retry,
                  std::string* error) {
  const std::vector<std::vector<std::string>> records = ParseCsv(report);
  const std::vector<std::string> header = records.empty() ? std::vector<std::string>() : records[0];
  const int host = Column(header, "host");
  const int port = Column(header, "port");
  const int result = Column(header, "result");
  if (host < 0 || port < 0 || result < 0) {
    *error = "not a report of lorvane-iap --report: its first line names no host, port and result columns";
    return false;
  }
  std::unordered_map<std::string, size_t> listIndex;
  for (size_t i = 0; i < listed.size(); ++i) listIndex.emplace(Key(listed[i].host, std::to_string(listed[i].port)), i);
  // A report written with --append holds a unit once a run: its last row is its state now.
  std::unordered_map<size_t, bool> completed;
  const size_t width = static_cast<size_t>(std::max({host, port, result})) + 1;
  for (size_t r = 1; r < records.size(); ++r) {
    const std::vector<std::string>& row = records[r];
    if (row.size() == 1 && row[0].empty()) continue;
    if (row == header) continue;  // the header of a later run, appended
    if (row.size() < width) {
      *error = "record " + std::to_string(r + 1) + " has " + std::to_string(row.size()) + " fields, not the report's " +
               std::to_string(header.size());
      return false;
    }
    const std::string key = Key(Unprotected(row[static_cast<size_t>(host)]), row[static_cast<size_t>(port)]);
    const auto at = listIndex.find(key);
    if (at == listIndex.end()) {
      *error = "the report names " + Printable(key) + ", which the host list does not";
      return false;
    }
    completed[at->second] = row[static_cast<size_t>(result)] == "completed";
  }
  retry->clear();
  for (size_t i = 0; i < listed.size(); ++i) {
    const auto state = completed.find(i);
    if (state != completed.end() && !state->second) retry->push_back(listed[i]);
  }
  return true;
}
