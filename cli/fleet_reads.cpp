#include "cli/fleet_reads.h"

#include "cli/commands.h"
#include "platform/file_io.h"
#include "util/printable.h"

std::vector<std::string> UnitCommandArgs(const CliOptions& o) {
  switch (o.command) {
    case CliCommand::kVerify:
      // After "--" a file named like an option is still a file.
      return {"verify", "--", o.image};
    case CliCommand::kIdentify:
      return {"identify"};
    case CliCommand::kBackup:
      // Each unit's file follows (FleetPlan::backupPrefix).
      if (o.backupSize > 0) return {"--size", std::to_string(o.backupSize), "backup", "--"};
      return {"backup", "--"};
    default:
      return {"download", "--", o.image};
  }
}

Json FleetUnitEvent(const FleetUnit& unit) { return {{"unit", {{"host", unit.host}, {"port", unit.port}}}}; }

void TellUnitEnd(EventLines* events, const UnitResult& r, size_t ended, size_t total) {
  const Json summary = ParseJsonText(r.summary);
  Json fields = {{"unit", FleetUnitEvent(r.unit)["unit"]},
                 {"result", UnitStateName(r.state)},
                 {"exit_code", r.exitCode},
                 {"outcome", r.outcome},
                 {"summary", summary.is_object() ? summary : Json()}};
  events->Emit("end", fields);
  events->Emit("progress", {{"units_ended", ended}, {"units", total}, {"percent", total == 0 ? 100 : ended * 100 / total}});
}

std::string BackupsRefusal(const CliOptions& o, const std::vector<FleetUnit>& units) {
  if (o.command != CliCommand::kBackup) return std::string();
  for (const FleetUnit& unit : units) {
    const std::string path = UnitTracePath(o.backupFile, unit);
    if (platform::InspectPath(path.c_str()).exists) {
      return "backup file " + Printable(path) + " exists already; it is not overwritten";
    }
  }
  return std::string();
}
