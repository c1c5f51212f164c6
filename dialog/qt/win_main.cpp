#include "dialog/win_main.h"

#include <QApplication>

#include "platform/app_frame.h"
#include "dialog/qt/qt_bridge.h"

int AfxWinMain(int argc, char** argv) {
  // Qt 6 follows each screen's scale factor by itself; fractional factors
  // are kept so that dialog units map to the same physical size everywhere.
  QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QApplication application(argc, argv);
  platform::qt::InstallChineseTranslation();
  platform::qt::KeepNoSettings();
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return 1;
  if (!app->InitInstance()) return 0;
  return QApplication::exec();
}
