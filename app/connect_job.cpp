#include "app/connect_job.h"

#include "app/download_control.h"
#include "app/link_control.h"
#include "platform/threads.h"
#include "state/globals.h"
#include "util/pack.h"

CConnectJob::CConnectJob(const std::string& host, int32_t port)
    : m_host(host), m_port(port), m_startTick(GetTickCount()) {}

std::shared_ptr<CConnectJob> CConnectJob::Start(const std::string& host, int32_t port) {
  std::shared_ptr<CConnectJob> job(new CConnectJob(host, port));
  job->m_self = job;
  HANDLE thread = CreateThread(nullptr, 0, &CConnectJob::Run, job.get(), 0, nullptr);
  if (thread == nullptr) {
    job->m_self.reset();
    return nullptr;
  }
  // Nobody waits for it: the job's state tells when it is done.
  CloseHandle(thread);
  return job;
}

DWORD CConnectJob::Run(LPVOID param) {
  auto* job = static_cast<CConnectJob*>(param);
  // Held until the thread is done with the job, whoever else let it go.
  const std::shared_ptr<CConnectJob> self = std::move(job->m_self);
  job->m_connected = job->m_sock.Connect(job->m_host.c_str(), job->m_port) == 1;
  job->m_failure = job->m_sock.GetConnectFailure();
  job->m_done.store(true);
  return 0;
}

DWORD CConnectJob::Elapsed() const { return GetTickCount() - m_startTick; }

LinkResult AdoptNet(CConnectJob& job) {
  if (IsWorkerActive()) return {false, kTextWorkerBusy};
  if (theApp.m_bComOpen.load() == 1) return {false, kTextCloseSerialFirst};
  if (!job.Done() || !job.Connected()) return {false, kTextNetConnectFailed};
  theApp.m_sock.TakeOver(job.Socket());
  theApp.m_bNetConnected.store(1);
  return {true, kTextNetConnected};
}

LinkResult ConnectWhileRunning(const std::string& host, int32_t port, const std::atomic<BYTE>& running) {
  // How often the wait looks at the abort flag.
  constexpr int32_t kPollMs = 20;
  if (theApp.m_bComOpen.load() == 1) return {false, kTextCloseSerialFirst};
  const std::shared_ptr<CConnectJob> job = CConnectJob::Start(host, port);
  if (job == nullptr) return worker_link::Connect(host.c_str(), port);
  while (!job->Done()) {
    if (running.load() != 1) return {false, kTextNetConnectFailed};
    SleepMs(kPollMs);
  }
  // Taken over when it failed too: the closed socket keeps the reason.
  theApp.m_sock.TakeOver(job->Socket());
  if (!job->Connected()) return {false, kTextNetConnectFailed};
  theApp.m_bNetConnected.store(1);
  return {true, kTextNetConnected};
}
