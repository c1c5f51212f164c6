#include "app/window_rounds.h"

#include <memory>

#include "app/connect_job.h"
#include "app/link_control.h"
#include "app/link_reopen.h"
#include "state/globals.h"
#include "util/pack.h"

namespace {
// How often a connect of the reopen looks for an abort.
constexpr int32_t kConnectPollMs = 20;

bool StillRunning() { return g_bRunning.load() == 1; }

// A connect off the worker's own wait, so that an abort ends a reopen at
// once even while the connect to a silent host runs to its limit; the
// abandoned job closes its socket when its connect returns.
bool ConnectAgain(const std::string& host, int32_t port) {
  const std::shared_ptr<CConnectJob> job = CConnectJob::Start(host, port);
  if (job == nullptr) return false;
  while (!job->Done()) {
    if (!StillRunning()) return false;
    SleepMs(kConnectPollMs);
  }
  return AdoptNet(*job).ok;
}

void CloseEither() {
  if (theApp.m_bComOpen.load() == 1) CloseSerialLink();
  if (theApp.m_bNetConnected.load() == 1) DisconnectNet();
}
}  // namespace

void CWindowRounds::SetLink(const WindowLink& link) {
  std::lock_guard<std::mutex> lock(m_linkLock);
  m_link = link;
}

void CWindowRounds::Start() {
  m_round.store(1);
  m_from.store(0);
}

void CWindowRounds::NextRound(const RoundReport&, int32_t next, DWORD fromAddress) {
  m_from.store(fromAddress);
  m_round.store(next);
  m_view->SetStatusText(kTextReopening);
}

bool CWindowRounds::OpenAgain() {
  WindowLink link;
  {
    std::lock_guard<std::mutex> lock(m_linkLock);
    link = m_link;
  }
  if (link.tcp) return ConnectAgain(link.host, link.tcpPort);
  return OpenSerialLink(link.comPort, link.baudRate).ok;
}

bool CWindowRounds::ReopenLink() { return ReopenUntilBack(CloseEither, [this] { return OpenAgain(); }); }

std::string CWindowRounds::LinkName() const {
  std::lock_guard<std::mutex> lock(m_linkLock);
  if (m_link.tcp) return m_link.host + ":" + std::to_string(m_link.tcpPort);
  return "COM" + std::to_string(m_link.comPort);
}
