/*
 * Builds the window's download job and keeps the current round's number and start address in
 * atomics.
 */
#include "app/window_rounds.h"

#include "state/globals.h"

DownloadJob CWindowRounds::Job() {
  m_round.store(1);
  m_from.store(0);
  // Frees the previous job's reopener, so that job must have ended.
  m_reopener = std::make_unique<CLinkReopener>(m_link, g_bRunning);
  DownloadJob job = DefaultDownloadJob(m_view);
  job.rounds = kWindowRounds;
  job.reopener = m_reopener.get();
  job.observer = this;
  return job;
}

void CWindowRounds::NextRound(const RoundReport&, const std::string&, int32_t next, DWORD fromAddress) {
  m_from.store(fromAddress);
  m_round.store(next);
  m_view->SetStatusText(kTextReopening);
}
