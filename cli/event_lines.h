// --json-lines: the run told as it happens, one JSON object a line on
// standard output, for GUIs, CI and the Ansible module. Every object holds
// "schema": 1, "event" (begin, progress, round, end) and "unit" (the
// link). Progress comes at most kEventsPerSecond times a second, and again
// whenever its pass changes or it reaches 100.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "cli/cli_options.h"
#include "cli/json.h"

constexpr int kEventSchema = 1;
constexpr int kEventsPerSecond = 4;

class EventLines {
 public:
  EventLines(FILE* out, Json unit) : m_out(out), m_unit(std::move(unit)) {}

  void Begin(const CliOptions& options);
  // From any thread: the pass ("writing", "reading back", "reading") and
  // its percent.
  void Progress(const char* pass, int32_t percent);
  // The summary's rounds, one event each, then the summary as "end".
  void End(const Json& summary);
  // One event with the schema, the event name and the unit put first; a
  // "unit" among fields names it instead of this object's (a fleet's unit).
  void Emit(const char* event, const Json& fields);

 private:
  FILE* m_out;
  Json m_unit;
  std::mutex m_mutex;
  std::chrono::steady_clock::time_point m_last{};
  std::string m_lastPass;
  int32_t m_lastPercent = -1;
};

// {"type":"tcp","host":...} of a single run, as its events name the unit.
Json EventUnit(const CliOptions& options);
