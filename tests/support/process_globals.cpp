#include "support/process_globals.h"

#include <cstdio>
#include <cstring>

#include "app/download_control.h"
#include "app/image_choice.h"
#include "link/trace.h"
#include "protocol/flow.h"
#include "state/globals.h"

void ResetProcessGlobals() {
  // A worker left running would use the links closed below.
  EXPECT_TRUE(StopDownloadWorker(kWorkerStopLimitMs)) << "a download worker did not end";
  theFlow.CLls::Close();
  theApp.m_sock.Close();
  theApp.m_bComOpen.store(0);
  theApp.m_bNetConnected.store(0);
  g_bRunning.store(0);
  ClearImageChoice();
  if (g_pFile != nullptr) std::fclose(g_pFile);
  g_pFile = nullptr;
  std::memset(g_portTable, 0, sizeof g_portTable);
  // The two that the links' and flow's calls read: a Ctrl-C or a sink
  // left by one test must not reach the next.
  g_bCommandAborted.store(false);
  g_pTraceSink.store(nullptr);
  theFlow.ResetHealth();
}
