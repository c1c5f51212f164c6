#include "cli/round_hooks.h"

#include "cli/cli_link.h"
#include "cli/failure_detail.h"
#include "protocol/download_findings.h"
#include "protocol/flow.h"
#include "state/globals.h"

AnswerFrame ChannelAnswer() {
  return {theFlow.m_byAnsCode, theFlow.m_byAnsLen, theFlow.m_byAnsLen > 0 ? theFlow.m_byAnsData[0] : BYTE{0}};
}

CliRounds::CliRounds(const CliOptions& options, TerminalView* view, CliTrace* trace, FILE* err)
    : m_options(options),
      m_view(view),
      m_trace(trace),
      m_err(err),
      m_reopener(CliLinkSettings(options), g_bRunning, this) {}

void CliRounds::NextRound(const RoundReport& failed, const std::string& detail, int32_t next, DWORD fromAddress) {
  const std::string why = RoundFailure(StepText(failed.ended), failed.failedAddress, detail, m_trace->Last(),
                                       ChannelAnswer(), SerialBaud(m_options));
  m_why[failed.round] = why;
  std::fprintf(m_err, "lorvane-iap: round %d of %d after %s; going on from 0x%08X\n", next, m_options.rounds,
               why.c_str(), static_cast<unsigned>(fromAddress));
  std::fflush(m_err);
}

void CliRounds::Status(const char* text) { m_view->ShowStatus(text); }

void CliRounds::Reopened() { m_trace->Mark(); }

void CliRounds::GaveUp() {
  const std::string reason = CliLinkFailure(m_options);
  if (!reason.empty()) std::fprintf(m_err, "lorvane-iap: the link could not be opened again: %s\n", reason.c_str());
}
