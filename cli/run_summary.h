// The JSON summary of one run of the tool, printed last with --json.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/json.h"
#include "cli/trace_log.h"

struct RunFacts {
  std::string outcome;   // the last status text of the command
  int exitCode = 0;
  double seconds = 0;
  int64_t imageSize = -1;  // the raw image's bytes; -1 when there was none
  std::string data;        // read: the bytes as the window shows them
  std::map<BYTE, AttemptTally> tally;
  std::vector<std::string> warnings;  // said on standard error while the run went on
};

// "download", "enter", ... as typed.
const char* CommandName(CliCommand command);

// {"type":"tcp","host":...,"port":...} or {"type":"serial","port":...,"baud":...}.
JsonObject LinkJson(const CliOptions& options);

// Per command kind: calls, attempts, retries and the attempts' outcomes.
JsonObject AttemptsJson(const std::map<BYTE, AttemptTally>& tally);

std::string RunSummaryJson(const CliOptions& options, const RunFacts& facts);
