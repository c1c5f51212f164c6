// Process globals shared by the window, the command-line tool and the
// download worker; the channel, theFlow, is declared with its class. Byte
// flags crossing threads are atomic bytes.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/win_types.h"
#include "state/vantor_app.h"

extern CVantorApp theApp;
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
