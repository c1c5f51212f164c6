#include "cli/fleet_process.h"

#include <vector>

#include "protocol/download_thread.h"
#include "util/printable.h"

namespace {
// The last non-empty line that starts with prefix.
std::string LastLine(const std::string& text, const std::string& prefix = std::string()) {
  std::string found;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Each match overwrites the one before, so the last wins; an empty prefix matches each
    // non-empty line.
    if (!line.empty() && line.compare(0, prefix.size(), prefix) == 0) found = line;
    pos = end + 1;
  }
  return found;
}
}  // namespace

void KeepUnitOutput(std::string* text, const char* data, size_t count) {
  text->append(data, count);
  // The cut ignores line ends, so the first line kept may be a fragment.
  if (text->size() > kUnitKeepBytes) text->erase(0, text->size() - kUnitKeepBytes);
}

std::vector<std::string> UnitArgs(const FleetPlan& plan, const FleetUnit& unit) {
  std::vector<std::string> args = {plan.program, "--host", unit.host, "--tcp-port", std::to_string(unit.port)};
  args.insert(args.end(), plan.optionArgs.begin(), plan.optionArgs.end());
  if (!plan.tracePrefix.empty()) {
    args.push_back("--trace");
    args.push_back(UnitTracePath(plan.tracePrefix, unit));
  }
  args.insert(args.end(), plan.commandArgs.begin(), plan.commandArgs.end());
  if (!plan.backupPrefix.empty()) args.push_back(UnitTracePath(plan.backupPrefix, unit));
  return args;
}

std::string UnitProofMissing(const UnitResult& r, const std::string& imageSha256) {
  // A process that printed its help, or died before its summary, exits 0
  // just as well: only the unit's own account of what it flashed counts.
  if (r.summary.empty()) return "exited with 0 but gave no summary: nothing proves what it did";
  // A read-only command (verify, identify, backup) wrote nothing: its summary is its account.
  if (imageSha256.empty()) return std::string();
  if (r.outcome != kTextDownloadComplete) {
    return "exited with 0 but its outcome is '" + Printable(r.outcome) + "', not " + kTextDownloadComplete;
  }
  if (imageSha256.empty() || r.imageSha256 != imageSha256) {
    return "its summary names the image " + (r.imageSha256.empty() ? std::string("(none)") : Printable(r.imageSha256)) +
           ", not the fleet's " + imageSha256;
  }
  return std::string();
}

UnitResult EndedUnitResult(const FleetUnit& unit, const EndedProcess& ended, const std::string& imageSha256) {
  UnitResult result;
  result.unit = unit;
  result.seconds = ended.seconds;
  result.exitCode = ended.exitCode;
  result.signal = ended.signal;
  // The unit's summary is the last line of its standard output.
  result.summary = LastLine(ended.outText);
  ReadUnitSummary(&result);
  // Its diagnoses carry the program's name; its status texts do not.
  result.detail = LastLine(ended.errText, "lorvane-iap: ");
  const std::string missing = result.exitCode == 0 ? UnitProofMissing(result, imageSha256) : std::string();
  if (result.exitCode == 0 && missing.empty()) {
    result.state = UnitState::kCompleted;
  } else if (result.exitCode == 0) {
    result.state = UnitState::kFailed;
    result.detail = missing;
  } else if (result.exitCode > 0 && result.exitCode != 130) {
    result.state = UnitState::kFailed;
  } else {
    result.state = UnitState::kAborted;
  }
  if (result.outcome.empty()) {
    result.outcome = !ended.endedBy.empty() ? "ended by " + ended.endedBy
                                            : "no summary (exit code " + std::to_string(result.exitCode) + ")";
  }
  return result;
}
