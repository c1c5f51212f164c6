// A TCP connect that runs off the window's thread, so the window keeps
// painting and answering for as long as the connect may take (up to the
// connect limit). The job connects a socket of its own; the window takes
// it over once it is done (AdoptNet), or abandons the job, whose thread
// then closes the socket when its connect returns. The job's state is
// shared by the thread and the window, so it lives as long as either.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "link/skt_comm.h"
#include "platform/win_types.h"

class CConnectJob {
 public:
  // Starts the connect to host:port; null when no thread could be made.
  static std::shared_ptr<CConnectJob> Start(const std::string& host, int32_t port);

  // True once the connect has returned (success or failure).
  bool Done() const { return m_done.load(); }
  // After Done: whether it connected, and why not.
  bool Connected() const { return m_connected; }
  ConnectFailure Failure() const { return m_failure; }
  // After Done: the connected socket, for theApp.m_sock to take over.
  CSktComm& Socket() { return m_sock; }
  const std::string& Host() const { return m_host; }
  int32_t Port() const { return m_port; }
  // Milliseconds since the start.
  DWORD Elapsed() const;

 private:
  CConnectJob(const std::string& host, int32_t port);
  static DWORD Run(LPVOID param);

  std::string m_host;
  int32_t m_port;
  DWORD m_startTick;
  CSktComm m_sock;
  bool m_connected = false;
  ConnectFailure m_failure = ConnectFailure::kNone;
  std::atomic<bool> m_done{false};
  // The thread's own reference, handed to it at the start.
  std::shared_ptr<CConnectJob> m_self;
};

// Makes theApp.m_sock the connected socket of a finished job and sets
// m_bNetConnected, with ConnectNet's checks and texts.
struct LinkResult;
LinkResult AdoptNet(CConnectJob& job);

// For a download's reopener, on the worker's thread: worker_link::Connect
// (app/link_control.h), but through a job, so that running cleared ends
// the wait at once even while a connect to a silent host runs to its
// limit (the abandoned job closes its socket when its connect returns).
// Once the connect has returned, theApp.m_sock tells why it failed.
LinkResult ConnectWhileRunning(const std::string& host, int32_t port, const std::atomic<BYTE>& running);
