// All process globals live in this one file: objects of one translation unit
// are built in the order of their definitions and torn down in reverse, so
// theFlow closes the serial port before theApp closes the socket.
#include "app/globals.h"

CVantorApp theApp;
flow theFlow;
std::string g_strFilePath;

std::atomic<int32_t> g_nFileSize{0};
std::atomic<BYTE> g_bFileSelected{0};
std::atomic<BYTE> g_bRunning{0};
HANDLE g_hDownloadThread = nullptr;
FILE* g_pFile = nullptr;

BYTE g_portTable[kPortTableSize] = {};
const int32_t g_baudRates[kBaudRateCount] = {9600, 19200, 38400, 57600, 115200};
