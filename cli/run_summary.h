// The JSON summary of one run of the tool, printed last with --json.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/json.h"
#include "cli/trace_log.h"
#include "protocol/download_findings.h"
#include "protocol/link_health.h"

// One round of a download as the summary tells it.
struct RoundFacts {
  int32_t round = 0;
  DWORD fromAddress = 0;
  std::string ended;  // "complete", "aborted" or the step that failed
  std::string why;    // for a failed round: the reason, as told on standard error
  uint32_t piecesWritten = 0;
  uint32_t pagesErased = 0;
  double seconds = 0;
};

// The worker's rounds with the reasons the tool told for them, by round.
std::vector<RoundFacts> RoundsOf(const std::vector<RoundReport>& reports, const std::map<int32_t, std::string>& why);

// What one run found out, gathered as it goes; the summary is made of this
// alone, so a new fact needs a member here and a line in RunSummaryJson.
struct RunFacts {
  std::string outcome;   // the last status text of the command
  int exitCode = 0;
  double seconds = 0;
  int64_t imageSize = -1;  // the raw image's bytes; -1 when there was none
  std::string imageSha256; // the raw image's SHA-256; empty when there was none
  std::string data;        // read: the bytes as the window shows them
  std::string failedStep;  // download: the step that failed ("handshake", "erase", "piece", "link", "read-back",
                           // "record", "exit")
  std::string detail;      // why it failed, as told on standard error; empty on success
  std::map<BYTE, AttemptTally> tally;
  LinkHealth health;        // download: what the link showed
  std::string readBackWhy;  // download: why the image was read back; empty when it was not
  bool imageReadBack = false;   // download: the whole image read back equal after its last write
  bool recordReadBack = false;  // download: the information record read back equal
  bool imageCompared = false;   // download: a comparison of the whole image ran to its end after its last erase
  std::string unitHolds;        // download that did not complete: what the unit holds, in words
  std::vector<RoundFacts> rounds;  // download: one a round
  uint32_t pagesSkipped = 0;    // download: pages found equal before the first erase and left alone
  bool alreadyCurrent = false;  // download: complete with nothing erased or written, the unit held it all
  bool flashCompared = false;   // download: the comparison before the first erase reached a verdict
  bool imageHeld = false;       // download: and found the whole image equal
  bool recordWritten = false;   // download: a write of the information record went out
  std::vector<std::string> warnings;  // said on standard error while the run went on
  Json unitState;  // verify, identify, backup: what the unit holds, merged into the summary
};

// {"type":"tcp","host":...,"port":...} or {"type":"serial","port":...,"baud":...}.
Json LinkJson(const CliOptions& options);

// Per command kind: calls, attempts, retries and the attempts' outcomes.
Json AttemptsJson(const std::map<BYTE, AttemptTally>& tally);

// Whether the link was unclean, what made it so, and the commands that
// were confirmed only after more than one attempt.
Json LinkHealthJson(const LinkHealth& health);

Json RunSummaryJson(const CliOptions& options, const RunFacts& facts);

// The answer to a command line that was refused before anything ran.
Json UsageErrorJson(const CliOptions& options, const std::string& error);
