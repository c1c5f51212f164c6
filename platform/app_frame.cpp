/*
 * Records the newest application object for AfxGetApp; destroying an older one leaves the record
 * alone.
 */
#include "platform/app_frame.h"

namespace {
CWinApp* g_theWinApp = nullptr;
}

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName) { g_theWinApp = this; }

CWinApp::~CWinApp() {
  if (g_theWinApp == this) g_theWinApp = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

CWinApp* AfxGetApp() { return g_theWinApp; }
