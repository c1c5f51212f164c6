#include "cli/fleet_process.h"

#include <vector>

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
    if (!line.empty() && line.compare(0, prefix.size(), prefix) == 0) found = line;
    pos = end + 1;
  }
  return found;
}
}  // namespace

void KeepUnitOutput(std::string* text, const char* data, size_t count) {
  text->append(data, count);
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

UnitResult EndedUnitResult(const FleetUnit& unit, const EndedProcess& ended) {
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
  if (result.exitCode == 0) {
    result.state = UnitState::kCompleted;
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
