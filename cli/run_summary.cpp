#include "cli/run_summary.h"

#include <cstdio>

#include "cli/commands.h"
#include "cli/iap_cli.h"

// The order of the tests decides when several are set: a host wins over a serial device, and that
// over a hosts file. With none set the object stays empty. "port" is the TCP port for one type and
// the device's name for another, so a reader must look at "type" first.
Json LinkJson(const CliOptions& o) {
  Json link = Json::object();
  if (!o.host.empty()) {
    link["type"] = "tcp";
    link["host"] = o.host;
    link["port"] = o.tcpPort;
  } else if (!o.serial.empty()) {
    link["type"] = "serial";
    link["port"] = o.serial;
    link["baud"] = o.baudRate;
  } else if (!o.hostsFile.empty()) {
    link["type"] = "fleet";
    link["hosts"] = o.hostsFile;
    link["jobs"] = o.jobs;
  }
  return link;
}

Json AttemptsJson(const std::map<BYTE, AttemptTally>& tally) {
  Json attempts = Json::object();
  for (const auto& entry : tally) {
    const AttemptTally& t = entry.second;
    // Calls are counted at their first attempt only, so 3 calls that took 5 attempts give 2
    // retries. Both counts are unsigned; widening them first keeps the difference from wrapping
    // round if it were ever negative.
    attempts[CommandKindName(entry.first)] = {
        {"calls", t.calls},       {"attempts", t.attempts},      {"retries", int64_t{t.attempts} - int64_t{t.calls}},
        {"answers", t.answers},   {"time_outs", t.timeOuts},     {"damaged", t.damaged},
        {"link_failures", t.linkFailures}, {"stale_skipped", t.staleSkipped}};
  }
  return attempts;
}

Json LinkHealthJson(const LinkHealth& health) {
  Json repeated = Json::array();
  const uint32_t kept = health.repeatedCommands < LinkHealth::kRepeatsKept ? health.repeatedCommands
                                                                             : LinkHealth::kRepeatsKept;
  for (uint32_t i = 0; i < kept; ++i) {
    const RepeatedCommand& r = health.repeats[i];
    char address[16];
    std::snprintf(address, sizeof address, "0x%08X", static_cast<unsigned>(r.address));
    repeated.push_back({{"command", CommandKindName(r.code)}, {"address", address}, {"attempts", r.attempts}});
  }
  return {{"unclean", health.Unclean()},
          {"repeated_commands", health.repeatedCommands},
          {"first_repeated", repeated},
          {"failed_commands", health.failedCommands},
          {"damaged_answers", health.damagedAnswers},
          {"stale_answers_skipped", health.staleAnswers},
          {"dropped_bytes", health.droppedBytes},
          {"twin_answers", health.twinAnswers},
          {"stray_bytes", health.strayBytes},
          {"foreign_answers", health.foreignAnswers}};
}

std::vector<RoundFacts> RoundsOf(const std::vector<RoundReport>& reports, const std::map<int32_t, std::string>& why) {
  std::vector<RoundFacts> rounds;
  for (const RoundReport& r : reports) {
    const auto told = why.find(r.round);
    rounds.push_back({r.round, r.fromAddress, StepText(r.ended), told == why.end() ? "" : told->second, r.piecesWritten,
                      r.pagesErased, r.seconds});
  }
  return rounds;
}

namespace {
Json RoundsJson(const RunFacts& facts) {
  Json rounds = Json::array();
  for (size_t i = 0; i < facts.rounds.size(); ++i) {
    const RoundFacts& r = facts.rounds[i];
    char from[16];
    std::snprintf(from, sizeof from, "0x%08X", static_cast<unsigned>(r.fromAddress));
    // The last round's reason is the run's own.
    const bool last = i + 1 == facts.rounds.size();
    // If rounds 1 and 2 both failed, round 1 keeps its own reason and round 2 takes facts.detail.
    // A last round that ended "complete" stays without a reason, even when a later step failed and
    // filled the detail.
    const std::string why = r.why.empty() && last && r.ended != "complete" ? facts.detail : r.why;
    rounds.push_back({{"round", r.round},
                      {"from_address", from},
                      {"ended", r.ended},
                      {"why", why},
                      {"pieces_written", r.piecesWritten},
                      {"pages_erased", r.pagesErased},
                      {"seconds", RoundedSeconds(r.seconds)}});
  }
  return rounds;
}
}  // namespace

Json RunSummaryJson(const CliOptions& o, const RunFacts& facts) {
  Json summary = {{"command", CommandName(o.command)}, {"link", LinkJson(o)}};
  if (o.command == CliCommand::kDownload) {
    summary["image"] = o.image;
    summary["image_size"] = facts.imageSize;
    summary["image_sha256"] = facts.imageSha256;
    summary["verify"] = !o.noVerify;
    summary["link_health"] = LinkHealthJson(facts.health);
    summary["read_back"] = {{"ran", !facts.readBackWhy.empty()},
                            {"why", facts.readBackWhy},
                            // Nothing compared tells neither equal nor different.
                            {"image_equal", facts.imageCompared ? Json(facts.imageReadBack) : Json(nullptr)},
                            {"record_equal", facts.recordReadBack}};
    summary["rounds"] = RoundsJson(facts);
    summary["already_current"] = facts.alreadyCurrent;
    summary["pages_skipped"] = facts.pagesSkipped;
    summary["record_written"] = facts.recordWritten;
    // What the unit held before anything was written, as far as the
    // comparison proved it; null where it did not run (--full) or reached
    // no verdict.
    summary["before"] = facts.flashCompared
                            ? Json{{"pages_equal", facts.pagesSkipped}, {"image_equal", facts.imageHeld}}
                            : Json(nullptr);
    if (!facts.unitHolds.empty()) summary["unit_holds"] = facts.unitHolds;
  }
  const UnitRequest* request = FindCliCommand(o.command)->request;
  if (request != nullptr && request->showsData) summary["data"] = facts.data;
  if (FindCliCommand(o.command)->readsUnitState) {
    if (o.command == CliCommand::kVerify) summary["image"] = o.image;
    if (facts.imageSize >= 0) summary["image_size"] = facts.imageSize;
    if (!facts.imageSha256.empty()) summary["image_sha256"] = facts.imageSha256;
    if (facts.unitState.is_object()) summary.update(facts.unitState);
    summary["rounds"] = RoundsJson(facts);
  }
  summary["outcome"] = facts.outcome;
  if (!facts.failedStep.empty()) summary["failed_step"] = facts.failedStep;
  if (!facts.detail.empty()) summary["detail"] = facts.detail;
  summary["exit_code"] = facts.exitCode;
  summary["seconds"] = RoundedSeconds(facts.seconds);
  summary["attempts"] = AttemptsJson(facts.tally);
  summary["warnings"] = facts.warnings;
  return summary;
}

Json UsageErrorJson(const CliOptions& o, const std::string& error) {
  return {{"command", CommandName(o.command)}, {"outcome", "usage error"}, {"detail", error}, {"exit_code", kExitUsage}};
}
