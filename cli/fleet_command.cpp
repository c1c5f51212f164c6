#include "cli/fleet_command.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <string>

#include "cli/fleet.h"
#include "cli/iap_cli.h"
#include "cli/image_file.h"
#include "cli/json.h"
#include "cli/os_services.h"
#include "cli/run_summary.h"
#include "cli/terminal_view.h"

namespace {
// A host list is a few lines a unit; anything this large is the wrong file.
constexpr size_t kMaxHostListBytes = 1024 * 1024;

bool ReadHostList(const std::string& path, std::string* text, FILE* err) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) {
    std::fprintf(err, "lorvane-iap: cannot read host list %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text->size() <= kMaxHostListBytes) text->append(buffer, n);
  std::fclose(f);
  if (text->size() > kMaxHostListBytes) {
    std::fprintf(err, "lorvane-iap: %s: more than %zu bytes, not a host list\n", path.c_str(), kMaxHostListBytes);
    return false;
  }
  return true;
}

// The attempts of all units added up, by kind, from their own summaries.
JsonObject SumAttempts(const std::vector<UnitResult>& results) {
  std::map<std::string, std::map<std::string, double>> sums;
  std::vector<std::string> kindOrder;
  for (const UnitResult& r : results) {
    JsonValue summary;
    if (r.summary.empty() || !ParseJson(r.summary, &summary, nullptr)) continue;
    const JsonValue* attempts = summary.Get("attempts");
    if (attempts == nullptr) continue;
    for (const auto& kind : attempts->members) {
      if (sums.find(kind.first) == sums.end()) kindOrder.push_back(kind.first);
      for (const auto& field : kind.second.members) sums[kind.first][field.first] += field.second.number;
    }
  }
  JsonObject total;
  for (const std::string& kind : kindOrder) {
    JsonObject fields;
    for (const auto& field : sums[kind]) fields.Add(field.first, static_cast<int64_t>(field.second));
    total.Add(kind, fields);
  }
  return total;
}

std::string UnitsJson(const std::vector<UnitResult>& results) {
  std::string units = "[";
  for (size_t i = 0; i < results.size(); ++i) {
    const UnitResult& r = results[i];
    JsonObject unit;
    unit.Add("host", r.unit.host).Add("port", int64_t{r.unit.port}).Add("result", UnitStateName(r.state));
    unit.Add("exit_code", int64_t{r.exitCode}).AddFixed("seconds", r.seconds).Add("outcome", r.outcome);
    unit.Add("detail", r.detail);
    unit.Raw("summary", r.summary.empty() ? "null" : r.summary);
    units += (i > 0 ? "," : "") + unit.Text();
  }
  return units + "]";
}
}  // namespace

int RunFleetCommand(const CliOptions& o, FILE* out, FILE* err) {
  const auto started = std::chrono::steady_clock::now();
  FILE* lines = o.json ? err : out;
  std::string listText;
  std::vector<FleetUnit> units;
  std::string error;
  if (!ReadHostList(o.hostsFile, &listText, err)) return kExitUsage;
  if (!ParseHostList(listText, o.tcpPort, &units, &error)) {
    std::fprintf(err, "lorvane-iap: %s: %s\n", o.hostsFile.c_str(), error.c_str());
    return kExitUsage;
  }
  TerminalView view(lines, err, false);
  PreparedImage image;
  if (!image.Prepare(o.image, &view, err)) return kExitUsage;
  // Opened now, so that a report that cannot be written stops the fleet
  // before any unit is touched.
  FILE* report = nullptr;
  if (!o.report.empty() && (report = std::fopen(o.report.c_str(), "w")) == nullptr) {
    std::fprintf(err, "lorvane-iap: cannot write report %s: %s\n", o.report.c_str(), std::strerror(errno));
    return kExitUsage;
  }

  FleetPlan plan;
  plan.program = OwnProgram();
  plan.optionArgs = {"--json"};
  if (o.verify) plan.optionArgs.push_back("--verify");
  plan.commandArgs = {"download", image.Path()};
  plan.tracePrefix = o.trace;
  plan.units = units;
  plan.jobs = o.jobs;
  bool interrupted = false;
  const std::vector<UnitResult> results = RunFleet(
      plan,
      [lines](const UnitResult& r, size_t ended, size_t total) {
        std::fprintf(lines, "%s\n", UnitLine(r, ended, total).c_str());
        std::fflush(lines);
      },
      &interrupted);
  std::fputs(FleetTable(results).c_str(), lines);
  std::fflush(lines);

  size_t completed = 0;
  for (const UnitResult& r : results) completed += r.state == UnitState::kCompleted;
  int code = interrupted ? kExitInterrupted : completed == results.size() ? kExitOk : kExitNotConfirmed;
  if (report != nullptr) {
    std::fputs(FleetCsv(results).c_str(), report);
    if (std::fclose(report) != 0) {
      std::fprintf(err, "lorvane-iap: writing report %s failed: %s\n", o.report.c_str(), std::strerror(errno));
      if (code == kExitOk) code = kExitNotConfirmed;
    }
  }
  if (o.json) {
    JsonObject summary;
    summary.Add("command", "download").Add("link", LinkJson(o)).Add("image", o.image);
    summary.Add("image_size", int64_t{image.Size()}).Add("verify", o.verify).Raw("units", UnitsJson(results));
    summary.Add("completed", static_cast<int64_t>(completed));
    summary.Add("not_completed", static_cast<int64_t>(results.size() - completed));
    summary.Add("outcome", std::to_string(completed) + " of " + std::to_string(results.size()) + " units completed");
    summary.Add("exit_code", int64_t{code});
    summary.AddFixed("seconds", std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    summary.Add("attempts", SumAttempts(results));
    std::fprintf(out, "%s\n", summary.Text().c_str());
    std::fflush(out);
  }
  return code;
}
