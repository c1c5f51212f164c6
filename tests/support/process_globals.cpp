#include "support/process_globals.h"

#include "app/download_control.h"
#include "app/image_choice.h"
#include "protocol/flow.h"
#include "link/trace.h"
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
  g_bCommandAborted.store(false);
  g_pTraceSink.store(nullptr);
  theFlow.ResetHealth();
}
