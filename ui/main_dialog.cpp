#include "ui/main_dialog.h"

#include "state/vantor_app.h"
#include "ui/vantor_dlg.h"

void RunMainDialog(CVantorApp& app) {
  AfxEnableControlContainer();
  app.Enable3dControlsStatic();
  CVantorDlg dlg(nullptr);
  app.m_pMainWnd = &dlg;
  dlg.DoModal();
  // Nothing may reach the dialog through the application after this.
  app.m_pMainWnd = nullptr;
}

void InstallMainDialogRunner() { CVantorApp::s_pfnRunMainDialog = &RunMainDialog; }
