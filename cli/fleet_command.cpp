#include "cli/fleet_command.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/commands.h"
#include "cli/event_lines.h"
#include "cli/fleet.h"
#include "cli/fleet_audit.h"
#include "cli/fleet_names.h"
#include "cli/fleet_outputs.h"
#include "cli/fleet_retry.h"
#include "cli/fleet_room.h"
#include "cli/utc_time.h"
#include "cli/fleet_reads.h"
#include "cli/iap_cli.h"
#include "cli/image_file.h"
#include "cli/json.h"
#include "cli/os_services.h"
#include "cli/output_guard.h"
#include "cli/run_summary.h"
#include "cli/terminal_view.h"
#include "platform/file_io.h"
#include "platform/sockets.h"
#include "util/printable.h"

namespace {
// A host list is a few lines a unit; anything this large is the wrong file.
constexpr size_t kMaxHostListBytes = 1024 * 1024;
// The parent keeps two pipes a running unit (its summary and its
// diagnoses), and a few more for the report and the system's own lists.
constexpr size_t kDescriptorsPerUnit = 2;
constexpr size_t kSpareDescriptors = 8;

bool ReadHostList(const std::string& path, std::string* text, std::string* why, const char* what = "host list") {
  if (platform::InspectPath(path.c_str()).directory) {
    *why = std::string("cannot read ") + what + " " + Printable(path) + ": it is a directory, not a file";
    return false;
  }
  FILE* f = platform::OpenFileUtf8(path.c_str(), "r");
  if (f == nullptr) {
    *why = std::string("cannot read ") + what + " " + Printable(path) + ": " + std::strerror(errno);
    return false;
  }
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text->size() <= kMaxHostListBytes) text->append(buffer, n);
  std::fclose(f);
  if (text->size() > kMaxHostListBytes) {
    *why = Printable(path) + ": more than " + std::to_string(kMaxHostListBytes) + " bytes, not a " + what;
    return false;
  }
  return true;
}

// Two names of one unit (localhost and 127.0.0.1) would put two processes
// on it, as a line given twice would. A name that does not resolve (in
// time) is left to fail on its own when its unit's process connects.
bool RefuseSameUnits(const std::vector<FleetUnit>& units, std::string* error) {
  std::unordered_map<uint64_t, const FleetUnit*> seen;
  seen.reserve(units.size());
  std::vector<std::string> names;
  for (const FleetUnit& unit : units) names.push_back(unit.host);
  const std::vector<ResolvedHost> resolved = ResolveHosts(names, SystemLookup);
  for (size_t i = 0; i < units.size(); ++i) {
    const FleetUnit& unit = units[i];
    if (!resolved[i].found) continue;
    const uint64_t key = (uint64_t{resolved[i].address} << 16) | static_cast<uint16_t>(unit.port);
    const auto other = seen.emplace(key, &unit);
    if (!other.second) {
      const FleetUnit& first = *other.first->second;
      *error = "line " + std::to_string(unit.line) + ": " + UnitName(unit) + " names the same unit as line " +
               std::to_string(first.line) + " (" + UnitName(first) + ")";
      return false;
    }
  }
  return true;
}

// Each unit's trace file, checked before any unit starts.
std::string TraceClash(const std::string& prefix, const std::vector<FleetUnit>& units,
                       const std::vector<RunInput>& inputs) {
  if (prefix.empty()) return std::string();
  for (const FleetUnit& unit : units) {
    const std::string clash = OutputClash("--trace", UnitTracePath(prefix, unit), inputs);
    if (!clash.empty()) return clash;
  }
  return std::string();
}

// Every file the fleet writes: the report, each unit's trace, and the
// standard streams where they go to files.
std::vector<RunOutput> FleetOutputs(const CliOptions& o, const std::vector<FleetUnit>& units, FILE* out, FILE* err) {
  std::vector<RunOutput> outputs = StreamOutputs(out, err);
  if (!o.report.empty()) outputs.push_back({"--report", o.report});
  if (!o.audit.empty()) outputs.push_back({"--audit", o.audit});
  if (!o.trace.empty()) {
    for (const FleetUnit& unit : units) outputs.push_back({"--trace", UnitTracePath(o.trace, unit)});
  }
  return outputs;
}

// Room for the pipes of every unit that may run at once, or why not.
std::string DescriptorShortage(const CliOptions& o, size_t unitCount) {
  const size_t together = std::min(unitCount, static_cast<size_t>(o.jobs < 1 ? 1 : o.jobs));
  size_t allowed = 0;
  if (RoomForDescriptors(together * kDescriptorsPerUnit + kSpareDescriptors, &allowed)) return std::string();
  const size_t fit = allowed > kSpareDescriptors ? (allowed - kSpareDescriptors) / kDescriptorsPerUnit : 0;
  return "--jobs " + std::to_string(o.jobs) + ": " + std::to_string(together) + " units at once need " +
         std::to_string(together * kDescriptorsPerUnit + kSpareDescriptors) +
         " more open files than this system allows this process (ulimit -Hn); use --jobs " +
         std::to_string(fit < 1 ? 1 : fit) + " or less, or raise the hard limit";
}

// The processes and memory of every unit that may run at once, or why not.
std::string ProcessShortage(const CliOptions& o, size_t unitCount) {
  const size_t together = std::min(unitCount, static_cast<size_t>(o.jobs < 1 ? 1 : o.jobs));
  return RoomShortage(MeasureFleetRoom(together), together, o.jobs);
}

// The units of the list that an earlier report lists as not completed.
bool ChooseRetries(const CliOptions& o, std::vector<FleetUnit>* units, std::string* error) {
  if (o.retryFailed.empty()) return true;
  std::string text;
  if (!ReadHostList(o.retryFailed, &text, error, "report")) return false;
  std::vector<FleetUnit> retry;
  if (!UnitsToRetry(text, *units, &retry, error)) {
    *error = "--retry-failed " + Printable(o.retryFailed) + ": " + *error;
    return false;
  }
  *units = retry;
  return true;
}

// The attempts of all units added up, by kind, from their own summaries.
Json SumAttempts(const std::vector<UnitResult>& results) {
  Json total = Json::object();
  for (const UnitResult& r : results) {
    const Json summary = ParseJsonText(r.summary);
    if (!summary.is_object() || !summary.contains("attempts") || !summary["attempts"].is_object()) continue;
    for (const auto& kind : summary["attempts"].items()) {
      Json& sums = total[kind.key()];
      for (const auto& field : kind.value().items()) {
        if (!field.value().is_number_integer()) continue;
        const int64_t before = sums.contains(field.key()) ? sums[field.key()].get<int64_t>() : 0;
        sums[field.key()] = before + field.value().get<int64_t>();
      }
    }
  }
  return total;
}

Json UnitsJson(const std::vector<UnitResult>& results) {
  Json units = Json::array();
  for (const UnitResult& r : results) {
    const Json summary = ParseJsonText(r.summary);
    units.push_back({{"host", r.unit.host},
                     {"port", r.unit.port},
                     {"result", UnitStateName(r.state)},
                     {"exit_code", r.exitCode},
                     {"seconds", RoundedSeconds(r.seconds)},
                     {"rounds", r.rounds},
                     {"start_utc", r.startUtc},
                     {"end_utc", r.endUtc},
                     {"failed_step", r.failedStep},
                     {"already_current", r.alreadyCurrent},
                     {"pages_skipped", r.pagesSkipped},
                     {"outcome", r.outcome},
                     {"detail", r.detail},
                     {"summary", summary.is_discarded() ? Json() : summary}});
  }
  return units;
}
// A fleet stopped before its first unit: the diagnosis, and with --json
// the one summary line every end of the tool gives.
int RefusedFleet(const CliOptions& o, const char* outcome, const std::string& why, FILE* out, FILE* err,
                 int64_t imageSize = -1) {
  std::fprintf(err, "lorvane-iap: %s\n", why.c_str());
  if (o.json) {
    Json summary = {{"command", CommandName(o.command)}, {"link", LinkJson(o)},   {"image", o.image},
                    {"units", Json::array()}, {"outcome", outcome}, {"detail", why},
                    {"exit_code", kExitUsage}};
    if (imageSize >= 0) summary["image_size"] = imageSize;
    std::fprintf(out, "%s\n", JsonLine(summary).c_str());
    std::fflush(out);
  }
  return kExitUsage;
}
}  // namespace

int RunFleetCommand(const CliOptions& o, FILE* out, FILE* err) {
  const auto started = std::chrono::steady_clock::now();
  FILE* lines = o.json || o.jsonLines ? err : out;
  std::string listText;
  std::vector<FleetUnit> units;
  std::string error;
  std::vector<RunInput> inputs = {{"image", o.image}, {"host list", o.hostsFile}};
  if (!o.retryFailed.empty()) inputs.push_back({"previous report", o.retryFailed});
  if (!o.audit.empty() && !(error = OutputClash("--audit", o.audit, inputs)).empty()) {
    return RefusedFleet(o, "audit log refused", error, out, err);
  }
  if (!o.report.empty() && !(error = OutputClash("--report", o.report, inputs)).empty()) {
    return RefusedFleet(o, "report refused", error, out, err);
  }
  if (!ReadHostList(o.hostsFile, &listText, &error)) return RefusedFleet(o, "host list refused", error, out, err);
  if (!ParseHostList(listText, o.tcpPort, &units, &error) || !RefuseSameUnits(units, &error)) {
    return RefusedFleet(o, "host list refused", Printable(o.hostsFile) + ": " + error, out, err);
  }
  if (!ChooseRetries(o, &units, &error)) return RefusedFleet(o, "report refused", error, out, err);
  if (!(error = TraceClash(o.trace, units, inputs)).empty()) {
    return RefusedFleet(o, "trace file refused", error, out, err);
  }
  if (!(error = OutputsClash(FleetOutputs(o, units, out, err))).empty()) {
    return RefusedFleet(o, "outputs refused", error, out, err);
  }
  if (!(error = DescriptorShortage(o, units.size())).empty() || !(error = ProcessShortage(o, units.size())).empty()) {
    return RefusedFleet(o, "jobs refused", error, out, err);
  }
  TerminalView view(lines, err, ToolViewSetup(o.quiet, false, err));
  PreparedImage image;
  const bool takesImage = o.command == CliCommand::kDownload || o.command == CliCommand::kVerify;
  image.ForceImage(o.forceImage);
  if (takesImage && (!image.Prepare(o.image, &view, err) || !image.Matches(o.expectSha256))) {
    return RefusedFleet(o, "image refused", image.Refusal(), out, err, image.KnownSize());
  }
  if (takesImage && !image.Finding().empty()) {
    std::fprintf(err, "lorvane-iap: warning: %s; downloading it anyway (--force-image)\n", image.Finding().c_str());
  }
  if (!(error = BackupsRefusal(o, units)).empty()) return RefusedFleet(o, "backup file refused", error, out, err);
  // Opened now, so that an output that cannot be written stops the fleet
  // before any unit is touched; the report last, so that a refusal of the
  // others leaves no new report that the next run would have to --append to.
  if (!(error = PrepareTraces(o.trace, units, inputs)).empty()) {
    return RefusedFleet(o, "trace file refused", error, out, err);
  }
  std::unique_ptr<FILE, int (*)(FILE*)> auditFile(nullptr, std::fclose);
  if (!o.audit.empty()) {
    auditFile.reset(OpenAuditLog(o.audit, &error));
    if (auditFile == nullptr) return RefusedFleet(o, "audit log refused", error, out, err);
  }
  FleetReportFile reportFile;
  if (!o.report.empty() && !reportFile.Open(o.report, o.append, inputs, &error)) {
    return RefusedFleet(o, "report refused", error, out, err);
  }
  if (!o.retryFailed.empty() && units.empty()) {
    std::fprintf(lines, "lorvane-iap: %s lists every unit as completed: nothing to retry\n",
                 Printable(o.retryFailed).c_str());
  }
  FILE* audit = auditFile.get();
  AuditRun auditRun{LoginName(), MachineName(), CommandName(o.command), o.image, image.Sha256(), std::string()};
  // Every row and line names the image the fleet was given.
  auto stamp = [&o, &image](UnitResult r) {
    r.image = o.image;
    if (r.imageSha256.empty()) r.imageSha256 = image.Sha256();
    return r;
  };
  auto writeAudit = [audit, &auditRun](const UnitResult& r) {
    if (audit == nullptr) return;
    auditRun.time = UtcText(std::chrono::system_clock::now());
    std::fputs(AuditLine(auditRun, r).c_str(), audit);
    std::fflush(audit);
  };

  FleetPlan plan;
  plan.program = OwnProgram();
  // Quiet: a unit's progress lines would only fill the pipe the fleet reads.
  plan.optionArgs = {o.jsonLines ? "--json-lines" : "--json", "-q"};
  if (o.verify) plan.optionArgs.push_back("--verify");
  if (o.noVerify) plan.optionArgs.push_back("--no-verify");
  if (o.full) plan.optionArgs.push_back("--full");
  if (o.roundsGiven) plan.optionArgs.insert(plan.optionArgs.end(), {"--rounds", std::to_string(o.rounds)});
  if (o.traceLimitGiven) {
    plan.optionArgs.insert(plan.optionArgs.end(), {"--trace-limit", std::to_string(o.traceLimit)});
  }
  // Each unit reads the image itself (a converted or held copy has no name
  // another process could open) and must find the bytes checked here: a
  // file changed during the run is refused, not flashed.
  if (takesImage) plan.optionArgs.insert(plan.optionArgs.end(), {"--expect-sha256", image.Sha256()});
  if (takesImage && o.forceImage) plan.optionArgs.push_back("--force-image");
  // Only a unit whose own summary proves this image counts as a completed
  // download; the read-only commands write nothing and need their summary.
  if (o.command == CliCommand::kDownload) plan.imageSha256 = image.Sha256();
  plan.commandArgs = UnitCommandArgs(o);
  if (o.command == CliCommand::kBackup) plan.backupPrefix = o.backupFile;
  plan.tracePrefix = o.trace;
  plan.units = units;
  plan.jobs = o.jobs;
  plan.waves.canary = static_cast<size_t>(o.canary);
  FailureLimit failureLimit;
  if (!o.maxFailures.empty()) ParseFailureLimit(o.maxFailures, &failureLimit);
  plan.waves.failureThreshold = FailureThreshold(failureLimit, units.size());
  plan.onStopping = [lines](size_t running, bool abort) {
    if (abort) {
      std::fprintf(lines, "lorvane-iap: aborting the %zu running units at their next check\n", running);
    } else {
      std::fprintf(lines,
                   "lorvane-iap: stopping: no further unit starts; %zu still running finish their download. "
                   "Interrupt again (Ctrl-C) to abort them.\n",
                   running);
    }
    std::fflush(lines);
  };
  // Each unit's row is written and flushed as it ends: a fleet killed
  // on the way still leaves the report of what it did.
  std::unique_ptr<EventLines> events;
  if (o.jsonLines) {
    events = std::make_unique<EventLines>(out, Json{{"hosts", o.hostsFile}});
    events->Begin(o);
    EventLines* told = events.get();
    plan.onStart = [told](const FleetUnit& unit) { told->Emit("begin", FleetUnitEvent(unit)); };
  }
  bool interrupted = false;
  std::vector<UnitResult> results = RunFleet(
      plan,
      [&](const UnitResult& ended, size_t count, size_t total) {
        const UnitResult r = stamp(ended);
        if (events) TellUnitEnd(events.get(), r, count, total);
        std::fprintf(lines, "%s\n", UnitLine(r, count, total).c_str());
        std::fflush(lines);
        reportFile.Row(r);
        writeAudit(r);
      },
      &interrupted);
  for (UnitResult& r : results) {
    r = stamp(r);
    if (r.state == UnitState::kNotStarted) writeAudit(r);
  }
  if (audit != nullptr && std::fclose(auditFile.release()) != 0) {
    std::fprintf(err, "lorvane-iap: writing audit log %s failed: %s\n", Printable(o.audit).c_str(),
                 std::strerror(errno));
  }
  std::fputs(FleetTable(results, takesImage ? image.Identity() : std::string()).c_str(), lines);
  std::fflush(lines);

  size_t completed = 0;
  for (const UnitResult& r : results) completed += r.state == UnitState::kCompleted;
  int code = interrupted ? kExitInterrupted : completed == results.size() ? kExitOk : kExitNotConfirmed;
  if (!reportFile.Finish(results)) {
    std::fprintf(err, "lorvane-iap: writing report %s failed: %s\n", Printable(o.report).c_str(),
                 std::strerror(errno));
    if (code == kExitOk) code = kExitNotConfirmed;
  }
  if (o.json || o.jsonLines) {
    const Json summary = {
        {"command", CommandName(o.command)},
        {"link", LinkJson(o)},
        {"image", o.image},
        {"image_size", image.Size()},
        {"image_sha256", image.Sha256()},
        {"verify", !o.noVerify},
        {"units", UnitsJson(results)},
        {"completed", completed},
        {"not_completed", results.size() - completed},
        {"outcome", std::to_string(completed) + " of " + std::to_string(results.size()) + " units completed"},
        {"exit_code", code},
        {"seconds", RoundedSeconds(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count())},
        {"attempts", SumAttempts(results)}};
    if (events) {
      events->Emit("end", summary);
    } else {
      std::fprintf(out, "%s\n", JsonLine(summary).c_str());
      std::fflush(out);
    }
  }
  return code;
}
