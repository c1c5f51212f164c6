#include "cli/round_hooks.h"

#include "cli/cli_link.h"
#include "cli/failure_detail.h"
#include "protocol/download_findings.h"
#include "protocol/flow.h"
#include "state/globals.h"
#include "util/pack.h"

namespace {
// After the link is closed: late answers and a unit's restart die down.
constexpr int32_t kSettleMs = 500;
// How long a serial device that vanished (a re-plugged adapter) is waited
// for, and how often it is looked for meanwhile.
constexpr int32_t kDeviceReturnMs = 10000;
constexpr int32_t kDeviceRetryMs = 1000;

bool StillRunning() { return g_bRunning.load() == 1; }
}  // namespace

AnswerFrame ChannelAnswer() {
  return {theFlow.m_byAnsCode, theFlow.m_byAnsLen, theFlow.m_byAnsLen > 0 ? theFlow.m_byAnsData[0] : BYTE{0}};
}

CliRounds::CliRounds(const CliOptions& options, TerminalView* view, CliTrace* trace, FILE* err)
    : m_options(options), m_view(view), m_trace(trace), m_err(err) {}

void CliRounds::NextRound(const RoundReport& failed, int32_t next, DWORD fromAddress) {
  const std::string why = RoundFailure(failed.ended, failed.failedAddress, g_downloadFindings.detail,
                                       m_trace->Last(), ChannelAnswer());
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
  CloseCliLink(m_view);
  SleepMs(kSettleMs);
  const DWORD began = GetTickCount();
  std::string reason;
  while (StillRunning()) {
    std::vector<std::string> warnings;
    if (OpenCliLink(m_options, m_view, &reason, &warnings)) {
      m_trace->Mark();
      return true;
    }
    // The connect has its own bound; a serial device may come back.
    if (!m_options.host.empty() || MsLeft(began, kDeviceReturnMs) == 0) break;
    SleepMs(kDeviceRetryMs);
  }
  if (!reason.empty()) std::fprintf(m_err, "lorvane-iap: the link could not be opened again: %s\n", reason.c_str());
  return false;
}
