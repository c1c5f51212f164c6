// The command-line tool's side of a download's rounds: it says why a round
// ended and where the next one goes on, and opens the link again between
// them (TCP through the bounded connect; a serial device that vanished is
// waited for).
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "cli/cli_options.h"
#include "cli/failure_detail.h"
#include "cli/terminal_view.h"
#include "cli/trace_log.h"
#include "protocol/download_rounds.h"

class CliRounds : public IRoundHooks {
 public:
  CliRounds(const CliOptions& options, TerminalView* view, CliTrace* trace, FILE* err);

  void NextRound(const RoundReport& failed, int32_t next, DWORD fromAddress) override;
  bool ReopenLink() override;
  std::string LinkName() const override;

  // Why each round that another followed ended, by round number.
  const std::map<int32_t, std::string>& Why() const { return m_why; }

 private:
  const CliOptions& m_options;
  TerminalView* m_view;
  CliTrace* m_trace;
  FILE* m_err;
  std::map<int32_t, std::string> m_why;
};

// The answer frame the channel holds now, for the reasons told.
AnswerFrame ChannelAnswer();
