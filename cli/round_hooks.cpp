#include "cli/round_hooks.h"

#include "app/link_control.h"
#include "cli/cli_link.h"
#include "cli/failure_detail.h"
#include "protocol/download_findings.h"
#include "protocol/flow.h"
#include "state/globals.h"
#include "util/pack.h"

namespace {
// After the link is closed: late answers and a unit's restart die down.
constexpr int32_t kSettleMs = 500;

bool StillRunning() { return g_bRunning.load() == 1; }
}  // namespace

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

bool CliRounds::ReopenLink() {
  CloseCliLink(m_view);
  SleepMs(kSettleMs);
  const DWORD began = MonotonicMs();
  std::string reason;
  for (int32_t failed = 1; StillRunning(); ++failed) {
    std::vector<std::string> warnings;
    if (OpenCliLink(m_options, m_view, &reason, &warnings)) {
      m_trace->Mark();
      return true;
    }
    // A serial device may come back, a TCP session be freed late; each
    // connect has its own bound on top.
    const int32_t left = MsLeft(began, kLinkReturnMs);
    if (left == 0) break;
    const int32_t pause = LinkRetryPauseMs(failed);
    SleepMs(pause < left ? pause : left);
  }
  if (!reason.empty()) std::fprintf(m_err, "lorvane-iap: the link could not be opened again: %s\n", reason.c_str());
  return false;
}
