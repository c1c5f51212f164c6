#include "cli/fleet_outputs.h"

#include <cerrno>
#include <cstring>

#include "platform/file_io.h"
#include "util/printable.h"

namespace {
std::string FirstLine(FILE* f) {
  std::string line;
  for (int c; (c = std::fgetc(f)) != EOF && c != '\n';) line += static_cast<char>(c);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}
}  // namespace

FleetReportFile::~FleetReportFile() {
  if (m_file != nullptr) std::fclose(m_file);
}

bool FleetReportFile::Open(const std::string& path, bool append, const std::vector<RunInput>& inputs,
                           std::string* error) {
  // Nothing is emptied before it is known that nothing is lost.
  m_file = OpenOutputToAdd("report", path, inputs, error);
  if (m_file == nullptr) return false;
  const bool holdsRows = std::fseek(m_file, 0, SEEK_END) == 0 && std::ftell(m_file) > 0;
  std::string refusal;
  if (holdsRows && !append) {
    refusal = "report " + Printable(path) + " exists; give --append to add to it, or name another file";
  } else if (holdsRows) {
    std::rewind(m_file);
    if (FirstLine(m_file) + "\n" != FleetCsvHeader()) {
      refusal = "report " + Printable(path) + " is not a report of this form (its first line differs); name another file";
    }
  }
  if (!refusal.empty()) {
    *error = refusal;
    std::fclose(m_file);
    m_file = nullptr;
    return false;
  }
  // A report cut off mid-row (its fleet killed) gets its line ended first.
  const bool endsLine = !holdsRows || (std::fseek(m_file, -1, SEEK_END) == 0 && std::fgetc(m_file) == '\n');
  std::fseek(m_file, 0, SEEK_END);
  if (!holdsRows) std::fputs(FleetCsvHeader().c_str(), m_file);
  if (!endsLine) std::fputc('\n', m_file);
  std::fflush(m_file);
  m_rowsStart = std::ftell(m_file);
  return true;
}

void FleetReportFile::Row(const UnitResult& result) {
  if (m_file == nullptr) return;
  std::fputs(FleetCsvRow(result).c_str(), m_file);
  std::fflush(m_file);
}

bool FleetReportFile::Finish(const std::vector<UnitResult>& results) {
  if (m_file == nullptr) return true;
  // The rows in list order are the rows streamed and those of the units
  // never started: as long or longer, so nothing of the old order is left.
  // A pipe or terminal cannot be gone back on: it keeps the order the
  // units ended in, and gets the units never started after them.
  const bool seekable = m_rowsStart >= 0 && std::fseek(m_file, m_rowsStart, SEEK_SET) == 0;
  std::string rows;
  for (const UnitResult& r : results) {
    if (seekable || r.state == UnitState::kNotStarted) rows += FleetCsvRow(r);
  }
  bool ok = std::fwrite(rows.data(), 1, rows.size(), m_file) == rows.size();
  ok = ok && std::ferror(m_file) == 0;
  const int code = errno;
  const bool closed = std::fclose(m_file) == 0;
  m_file = nullptr;
  if (!ok) errno = code;
  return ok && closed;
}

std::string PrepareTraces(const std::string& prefix, const std::vector<FleetUnit>& units,
                          const std::vector<RunInput>& inputs) {
  if (prefix.empty()) return std::string();
  for (const FleetUnit& unit : units) {
    std::string error;
    FILE* f = CreateOutput("trace file", UnitTracePath(prefix, unit), true, inputs, &error);
    if (f == nullptr) return error;
    std::fclose(f);
  }
  return std::string();
}

FILE* OpenAuditLog(const std::string& path, std::string* error) {
  const platform::PathFacts facts = platform::InspectPath(path.c_str());
  if (facts.exists && facts.directory) {
    *error = "cannot write audit log " + Printable(path) + ": it is a directory, not a file";
    return nullptr;
  }
  FILE* f = platform::OpenFileUtf8(path.c_str(), "ab");
  if (f == nullptr) *error = "cannot write audit log " + Printable(path) + ": " + std::strerror(errno);
  return f;
}
