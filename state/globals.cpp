// The process globals below the protocol. The channel, theFlow, is the
// protocol's own (protocol/flow.cpp); the two hold separate links, so their
// order of teardown does not matter.
#include "state/globals.h"

CVantorApp theApp;
std::string g_strFilePath;

std::atomic<int32_t> g_nFileSize{0};
std::atomic<BYTE> g_bFileSelected{0};
std::atomic<BYTE> g_bRunning{0};
HANDLE g_hDownloadThread = nullptr;
FILE* g_pFile = nullptr;

BYTE g_portTable[kPortTableSize] = {};
const int32_t g_baudRates[kBaudRateCount] = {9600, 19200, 38400, 57600, 115200};
