// The application object: the two link flags and the TCP socket of the link.
#pragma once

#include <atomic>

#include "link/skt_comm.h"
#include "platform/app_frame.h"

class CVantorApp : public CWinApp {
 public:
  CVantorApp();
  ~CVantorApp() override;
  BOOL InitInstance() override;

  // Runs the main window modally; installed by the window program before it
  // enters the platform's entry point, so that programs without a display
  // (the command-line tool) never link the window system.
  using MainDialogRunner = void (*)(CVantorApp& app);
  static MainDialogRunner s_pfnRunMainDialog;

  std::atomic<BYTE> m_bNetConnected{0};
  std::atomic<BYTE> m_bComOpen{0};
  CSktComm m_sock;
};
