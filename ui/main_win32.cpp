// lorvane.exe: the window on Windows.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/std_streams.h"
#include "dialog/file_dialog.h"
#include "dialog/win_main.h"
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
  // Before anything opens: a closed descriptor would take the link.
  if (!platform::KeepStandardStreams()) return 1;
  const std::vector<std::string> args = platform::Utf8Arguments(argc, argv);
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--version") {
      std::fputs(VersionText().c_str(), stdout);
      return 0;
    }
    if (args[i] == "--choose-file" && i + 1 < args.size()) {
      g_presetImage = args[++i];
      CFileDialog::s_pfnRunner = &AnswerWithPresetImage;
    }
  }
  RegisterLorvaneResources();
  InstallMainDialogRunner();
  return AfxWinMain(argc, argv);
}
