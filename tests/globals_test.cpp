// The process frame: start values of the globals and the application entry.
#include "protocol/flow.h"
#include "state/globals.h"

#include <gtest/gtest.h>

namespace {

// Runs first in this program (gtest keeps file order), before anything has
// touched the globals.
TEST(GlobalsTest, StartValues) {
  EXPECT_EQ(theApp.m_bNetConnected.load(), 0);
  EXPECT_EQ(theApp.m_bComOpen.load(), 0);
  EXPECT_FALSE(theApp.m_sock.IsOpen());
  EXPECT_TRUE(g_strFilePath.empty());
  EXPECT_EQ(g_nFileSize.load(), 0);
  EXPECT_EQ(g_bFileSelected.load(), 0);
  EXPECT_EQ(g_bRunning.load(), 0);
  EXPECT_EQ(g_hDownloadThread, nullptr);
  EXPECT_EQ(g_pFile, nullptr);
  for (BYTE port : g_portTable) EXPECT_EQ(port, 0);
  EXPECT_EQ(std::vector<int32_t>(g_baudRates, g_baudRates + kBaudRateCount),
            (std::vector<int32_t>{9600, 19200, 38400, 57600, 115200}));
  EXPECT_FALSE(theFlow.CLls::IsOpen());
  EXPECT_EQ(theFlow.m_nStartAddr, 0u);
  EXPECT_EQ(theFlow.m_nImageSize, 0u);
  EXPECT_EQ(theFlow.m_nPageSize, 1024u);
  EXPECT_EQ(theFlow.m_nInfoAddr, 0x08003000u);
  EXPECT_EQ(AfxGetApp(), &theApp);
}

TEST(GlobalsTest, InitInstanceRunsTheWindowOnceAndEndsTheApplication) {
  static int runs = 0;
  static CVantorApp* seen = nullptr;
  EXPECT_EQ(theApp.InitInstance(), FALSE) << "without a window program nothing runs";
  CVantorApp::s_pfnRunMainDialog = [](CVantorApp& app) {
    ++runs;
    seen = &app;
  };
  EXPECT_EQ(theApp.InitInstance(), FALSE);
  CVantorApp::s_pfnRunMainDialog = nullptr;
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(seen, &theApp);
}

}  // namespace
