// lorvane: the window.
#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "dialog/win_main.h"
#include "platform/std_streams.h"
#include "ui/main_dialog.h"
#include "ui/resources.h"
#include "ui/version_block.h"
#include "util/version.h"

int main(int argc, char** argv) {
  // Before anything opens: a closed descriptor would take the link.
  if (!platform::KeepStandardStreams()) return 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs(VersionText().c_str(), stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs("Usage: lorvane [--version] [Qt options]\n"
                 "Opens the firmware download window. COM port numbers map to devices through\n"
                 "the links com1..com50 in $LORVANE_PORTS (default ~/.config/lorvane/ports).\n",
                 stdout);
      return 0;
    }
  }
  // A link that went away is reported by the failing call, not by a signal.
  std::signal(SIGPIPE, SIG_IGN);
  QApplication::setApplicationName(QStringLiteral("Lorvane"));
  QApplication::setApplicationVersion(QStringLiteral(LORVANE_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("lorvane"));
  RegisterLorvaneResources();
  InstallMainDialogRunner();
  return AfxWinMain(argc, argv);
}
