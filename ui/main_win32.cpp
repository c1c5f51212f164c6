// lorvane.exe: the window on Windows.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_dialog.h"
#include "platform/win_main.h"
#include "ui/main_dialog.h"
#include "ui/resources.h"
#include "ui/version_block.h"

// After windows.h, which the platform headers bring.
#include <shellapi.h>

namespace {
// For unattended runs (the window's test under Wine): the file dialog is
// not shown and answers with this path, as if the operator had chosen it.
std::string g_presetImage;

INT_PTR AnswerWithPresetImage(CFileDialog& dialog) {
  dialog.m_strPathName = g_presetImage;
  dialog.m_nFilterIndex = 1;
  return IDOK;
}

// The arguments as UTF-8: main's own are in the system code page, which
// cannot hold every file name.
std::vector<std::string> Utf8Arguments() {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 0; i < count; ++i) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(bytes > 0 ? static_cast<size_t>(bytes) - 1 : 0, '\0');
    if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), bytes, nullptr, nullptr);
    args.push_back(arg);
  }
  LocalFree(wide);
  return args;
}
}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = Utf8Arguments();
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
