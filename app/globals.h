// Process globals shared by the window, the command-line tool and the
// download worker. Byte flags crossing threads are atomic bytes.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

#include "app/vantor_app.h"
#include "platform/win_types.h"
#include "protocol/flow.h"

extern CVantorApp theApp;
extern flow theFlow;
extern std::string g_strFilePath;
extern std::atomic<int32_t> g_nFileSize;
extern std::atomic<BYTE> g_bFileSelected;
extern std::atomic<BYTE> g_bRunning;
extern HANDLE g_hDownloadThread;
extern FILE* g_pFile;

constexpr int kPortTableSize = 10;
constexpr int kBaudRateCount = 5;
extern BYTE g_portTable[kPortTableSize];
extern const int32_t g_baudRates[kBaudRateCount];
