// The command-line tool's side of a job's rounds: it says why a round
// ended and where the next one goes on, and shows how the link is opened
// again between them (the job's reopener, app/link_reopener.h, opens it:
// TCP through the bounded connect; a serial device that vanished is waited
// for).
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "app/link_reopener.h"
#include "cli/cli_options.h"
#include "cli/failure_detail.h"
#include "cli/terminal_view.h"
#include "cli/trace_log.h"
#include "protocol/download_rounds.h"

class CliRounds : public IRoundObserver, public IReopenWatch {
 public:
  CliRounds(const CliOptions& options, TerminalView* view, CliTrace* trace, FILE* err);

  void NextRound(const RoundReport& failed, const std::string& detail, int32_t next, DWORD fromAddress) override;
  void Status(const char* text) override;
  void Reopened() override;
  void GaveUp() override;

  // The reopener a job of these options is given.
  ILinkReopener* Reopener() { return &m_reopener; }

  // Why each round that another followed ended, by round number.
  const std::map<int32_t, std::string>& Why() const { return m_why; }

 private:
  const CliOptions& m_options;
  TerminalView* m_view;
  CliTrace* m_trace;
  FILE* m_err;
  CLinkReopener m_reopener;
  std::map<int32_t, std::string> m_why;
};

// The answer frame the channel holds now, for the reasons told.
AnswerFrame ChannelAnswer();
