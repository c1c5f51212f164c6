// lorvane.exe: the window on Windows.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file_dialog.h"
#include "platform/win_main.h"
#include "ui/main_dialog.h"
#include "ui/resources.h"
#include "ui/version_block.h"

namespace {
// For unattended runs (the window's test under Wine): the file dialog is
// not shown and answers with this path, as if the operator had chosen it.
std::string g_presetImage;

INT_PTR AnswerWithPresetImage(CFileDialog& dialog) {
  dialog.m_strPathName = g_presetImage;
  dialog.m_nFilterIndex = 1;
  return IDOK;
}
}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs(VersionText().c_str(), stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--choose-file") == 0 && i + 1 < argc) {
      g_presetImage = argv[++i];
      CFileDialog::s_pfnRunner = &AnswerWithPresetImage;
    }
  }
  RegisterLorvaneResources();
  InstallMainDialogRunner();
  return AfxWinMain(argc, argv);
}
