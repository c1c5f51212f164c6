#include "cli/fleet_audit.h"

#include "cli/json.h"
#include "util/version.h"

std::string AuditLine(const AuditRun& run, const UnitResult& unit) {
  const Json summary = ParseJsonText(unit.summary);
  const bool told = summary.is_object() && summary.contains("read_back") && summary["read_back"].is_object();
  const bool before = summary.is_object() && summary.contains("before") && summary["before"].is_object();
  const Json line = {{"tool_version", LORVANE_VERSION},
                     {"login", run.login},
                     {"machine", run.machine},
                     {"host", unit.unit.host},
                     {"port", unit.unit.port},
                     {"command", run.command},
                     {"image", run.image},
                     {"image_sha256", run.imageSha256},
                     {"before", before ? summary["before"] : Json()},
                     {"after", told ? summary["read_back"] : Json()},
                     {"result", UnitStateName(unit.state)},
                     {"outcome", unit.outcome},
                     {"exit_code", unit.exitCode},
                     {"start_utc", unit.startUtc},
                     {"end_utc", unit.endUtc},
                     {"time", run.time}};
  return JsonLine(line) + "\n";
}
