#include "state/vantor_app.h"

CVantorApp::MainDialogRunner CVantorApp::s_pfnRunMainDialog = nullptr;

CVantorApp::CVantorApp() : CWinApp(nullptr) {}

// m_sock's destructor closes a socket that is still connected.
CVantorApp::~CVantorApp() = default;

BOOL CVantorApp::InitInstance() {
  // Hosting ActiveX controls and the 3D control look need no set-up on this
  // platform. The window runs modally and the process ends when it closes,
  // so there is no message loop of the application's own: always FALSE.
  if (s_pfnRunMainDialog != nullptr) s_pfnRunMainDialog(*this);
  return FALSE;
}
