// The files a fleet writes beside its units: the report, each unit's trace
// and the audit log, all checked before any unit starts, so that a folder
// that cannot be written stops the fleet, not each unit on its own.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/fleet.h"
#include "cli/output_guard.h"

// The report while the fleet runs: rows are written and flushed as units
// end, so that a killed fleet keeps them; at the end they are written again
// over the same place in host-list order, the units never started added
// (a pipe keeps the order of their ends).
class FleetReportFile {
 public:
  FleetReportFile() = default;
  ~FleetReportFile();
  FleetReportFile(const FleetReportFile&) = delete;
  FleetReportFile& operator=(const FleetReportFile&) = delete;

  // An existing report (a regular file with something in it) is refused
  // unless append; appended to, it must be a report of this form. False
  // with the sentence in *error.
  bool Open(const std::string& path, bool append, const std::vector<RunInput>& inputs, std::string* error);
  void Row(const UnitResult& result);
  // False when any write failed (errno tells why).
  bool Finish(const std::vector<UnitResult>& results);

 private:
  FILE* m_file = nullptr;
  long m_rowsStart = 0;  // where this run's rows begin
};

// Creates every unit's trace file (each unit truncates it again when it
// starts): a missing or read-only folder is found before any unit is
// touched. Empty when all can be written; otherwise the first refusal.
std::string PrepareTraces(const std::string& prefix, const std::vector<FleetUnit>& units,
                          const std::vector<RunInput>& inputs);

// Opens the audit log for appending; null with the sentence in *error.
FILE* OpenAuditLog(const std::string& path, std::string* error);
