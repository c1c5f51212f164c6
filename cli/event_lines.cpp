#include "cli/event_lines.h"

#include "cli/commands.h"
#include "cli/run_summary.h"

Json EventUnit(const CliOptions& o) { return LinkJson(o); }

void EventLines::Emit(const char* event, const Json& fields) {
  // A fleet tells of its units by name; a run of one unit names its link.
  const bool named = fields.is_object() && fields.contains("unit");
  Json line = {{"schema", kEventSchema}, {"event", event}, {"unit", named ? fields["unit"] : m_unit}};
  if (fields.is_object()) {
    for (const auto& item : fields.items()) {
      if (item.key() != "schema" && item.key() != "event" && item.key() != "unit") line[item.key()] = item.value();
    }
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  std::fprintf(m_out, "%s\n", JsonLine(line).c_str());
  std::fflush(m_out);
}

void EventLines::Begin(const CliOptions& o) {
  Json fields = {{"command", CommandName(o.command)}};
  if (!o.image.empty()) fields["image"] = o.image;
  Emit("begin", fields);
}

void EventLines::Progress(const char* pass, int32_t percent) {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool newPass = m_lastPass != pass;
    if (!newPass && percent == m_lastPercent) return;
    const bool due = now - m_last >= std::chrono::milliseconds(1000 / kEventsPerSecond);
    // The end of a pass is always told; within one, at most 4 a second.
    if (!newPass && !due && percent != 100) return;
    m_last = now;
    m_lastPass = pass;
    m_lastPercent = percent;
  }
  Emit("progress", {{"pass", pass}, {"percent", percent}});
}

void EventLines::End(const Json& summary) {
  if (summary.contains("rounds") && summary["rounds"].is_array()) {
    for (const Json& round : summary["rounds"]) Emit("round", round);
  }
  Emit("end", summary);
}
