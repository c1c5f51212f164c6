#include "cli/run_summary.h"

const char* CommandName(CliCommand command) {
  switch (command) {
    case CliCommand::kDownload: return "download";
    case CliCommand::kEnter: return "enter";
    case CliCommand::kExit: return "exit";
    case CliCommand::kRead: return "read";
    case CliCommand::kWrite: return "write";
    case CliCommand::kPorts: return "ports";
    case CliCommand::kNone: break;
  }
  return "";
}

JsonObject LinkJson(const CliOptions& o) {
  JsonObject link;
  if (!o.host.empty()) {
    link.Add("type", "tcp").Add("host", o.host).Add("port", int64_t{o.tcpPort});
  } else if (!o.serial.empty()) {
    link.Add("type", "serial").Add("port", o.serial).Add("baud", int64_t{o.baudRate});
  } else if (!o.hostsFile.empty()) {
    link.Add("type", "fleet").Add("hosts", o.hostsFile).Add("jobs", int64_t{o.jobs});
  }
  return link;
}

JsonObject AttemptsJson(const std::map<BYTE, AttemptTally>& tally) {
  JsonObject attempts;
  for (const auto& entry : tally) {
    const AttemptTally& t = entry.second;
    JsonObject kind;
    kind.Add("calls", int64_t{t.calls}).Add("attempts", int64_t{t.attempts});
    kind.Add("retries", int64_t{t.attempts} - int64_t{t.calls});
    kind.Add("answers", int64_t{t.answers}).Add("time_outs", int64_t{t.timeOuts});
    kind.Add("damaged", int64_t{t.damaged}).Add("link_failures", int64_t{t.linkFailures});
    attempts.Add(CommandKindName(entry.first), kind);
  }
  return attempts;
}

std::string RunSummaryJson(const CliOptions& o, const RunFacts& facts) {
  JsonObject summary;
  summary.Add("command", CommandName(o.command)).Add("link", LinkJson(o));
  if (o.command == CliCommand::kDownload) {
    summary.Add("image", o.image).Add("image_size", facts.imageSize).Add("verify", o.verify);
  }
  if (o.command == CliCommand::kRead) summary.Add("data", facts.data);
  summary.Add("outcome", facts.outcome).Add("exit_code", int64_t{facts.exitCode});
  summary.AddFixed("seconds", facts.seconds).Add("attempts", AttemptsJson(facts.tally));
  std::string warnings = "[";
  for (size_t i = 0; i < facts.warnings.size(); ++i) warnings += (i > 0 ? "," : "") + JsonQuote(facts.warnings[i]);
  summary.Raw("warnings", warnings + "]");
  return summary.Text();
}
