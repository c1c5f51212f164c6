#include "cli/round_hooks.h"

#include "app/link_reopen.h"
#include "cli/cli_link.h"
#include "cli/failure_detail.h"
#include "protocol/download_findings.h"
#include "protocol/flow.h"
#include "state/globals.h"
#include "util/pack.h"

AnswerFrame ChannelAnswer() {
  return {theFlow.m_byAnsCode, theFlow.m_byAnsLen, theFlow.m_byAnsLen > 0 ? theFlow.m_byAnsData[0] : BYTE{0}};
}

CliRounds::CliRounds(const CliOptions& options, TerminalView* view, CliTrace* trace, FILE* err)
    : m_options(options), m_view(view), m_trace(trace), m_err(err) {}

void CliRounds::NextRound(const RoundReport& failed, int32_t next, DWORD fromAddress) {
  const std::string why = RoundFailure(failed.ended, failed.failedAddress, g_downloadFindings.detail,
                                       m_trace->Last(), ChannelAnswer(), SerialBaud(m_options));
  m_why[failed.round] = why;
  std::fprintf(m_err, "lorvane-iap: round %d of %d after %s; going on from 0x%08X\n", next, m_options.rounds,
               why.c_str(), static_cast<unsigned>(fromAddress));
  std::fflush(m_err);
}

std::string CliRounds::LinkName() const {
  if (m_options.host.empty()) return m_options.serial;
  return m_options.host + ":" + std::to_string(m_options.tcpPort);
}

bool CliRounds::ReopenLink() {
  std::string reason;
  const bool back = ReopenUntilBack([this] { CloseCliLink(m_view); },
                                    [this, &reason] {
                                      std::vector<std::string> warnings;
                                      if (!OpenCliLink(m_options, m_view, &reason, &warnings)) return false;
                                      m_trace->Mark();
                                      return true;
                                    });
  if (!back && !reason.empty()) {
    std::fprintf(m_err, "lorvane-iap: the link could not be opened again: %s\n", reason.c_str());
  }
  return back;
}
