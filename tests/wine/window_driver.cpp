// Drives lorvane.exe's main window from a second program under the same
// Wine server, through the window's own controls: the operator's steps
// as window messages (WM_SETTEXT, BM_CLICK), the results read back from
// the controls.
//   window_driver download PORT   connect to 127.0.0.1:PORT, choose the file,
//                                 download, wait for the end; exit 0 when
//                                 the window reports the download complete
//   window_driver close           closes the window
#include <cstdio>
#include <cstring>
#include <string>

// windows.h and Winsock come through the project's own headers, in the
// order Winsock needs.
#include "platform/window_types.h"
#include "protocol/download_thread.h"
#include "ui/resource.h"

namespace {
constexpr wchar_t kCaption[] = L"QW-LORVANE_TOOL V2.0";
constexpr DWORD kFindWindowLimitMs = 60000;
constexpr UINT kMessageLimitMs = 20000;
constexpr DWORD kDownloadLimitMs = 180000;
constexpr DWORD kPollMs = 100;

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                        nullptr);
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), bytes, nullptr, nullptr);
  return text;
}

bool Send(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* result = nullptr) {
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutW(hWnd, message, wParam, lParam, SMTO_NORMAL, kMessageLimitMs,
                             result != nullptr ? result : &ignored) != 0;
}

std::string TextOf(HWND dialog, int id) {
  wchar_t buffer[512] = {};
  DWORD_PTR units = 0;
  Send(GetDlgItem(dialog, id), WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer), &units);
  return Utf8(std::wstring(buffer, units));
}

HWND FindDialog() {
  for (DWORD waited = 0; waited < kFindWindowLimitMs; waited += kPollMs) {
    HWND dialog = FindWindowW(L"#32770", kCaption);
    if (dialog != nullptr && IsWindowVisible(dialog)) return dialog;
    Sleep(kPollMs);
  }
  return nullptr;
}

bool Fail(const char* step, HWND dialog) {
  std::fprintf(stderr, "window_driver: %s (status \"%s\")\n", step, dialog ? TextOf(dialog, IDC_STATUS).c_str() : "");
  return false;
}

bool Click(HWND dialog, int id) { return Send(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

bool Download(HWND dialog, const char* port) {
  const std::wstring widePort(port, port + std::strlen(port));
  if (!Send(GetDlgItem(dialog, IDC_IP_ADDR), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"127.0.0.1")) ||
      !Send(GetDlgItem(dialog, IDC_NET_PORT), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(widePort.c_str()))) {
    return Fail("cannot fill in the address", dialog);
  }
  if (!Click(dialog, IDC_CONNECT)) return Fail("the connect button did not answer", dialog);
  std::printf("connect: button \"%s\", status \"%s\"\n", TextOf(dialog, IDC_CONNECT).c_str(),
              TextOf(dialog, IDC_STATUS).c_str());
  if (TextOf(dialog, IDC_CONNECT) != "断开连接") return Fail("not connected", dialog);

  if (!Click(dialog, IDC_SELECT_FILE)) return Fail("the file button did not answer", dialog);
  std::printf("file: \"%s\", size \"%s\"\n", TextOf(dialog, IDC_FILE_INFO).c_str(),
              TextOf(dialog, IDC_IMAGE_SIZE).c_str());

  // The download handler returns at once; its worker posts the progress.
  if (!Click(dialog, IDC_DOWNLOAD)) return Fail("the download button did not answer", dialog);
  for (DWORD waited = 0; waited < kDownloadLimitMs; waited += kPollMs) {
    if (TextOf(dialog, IDC_STATUS) == kTextDownloadComplete) {
      DWORD_PTR pos = 0;
      Send(GetDlgItem(dialog, IDC_PROGRESS), PBM_GETPOS, 0, 0, &pos);
      std::printf("done: status \"%s\", percent \"%s\", bar %u\n", TextOf(dialog, IDC_STATUS).c_str(),
                  TextOf(dialog, IDC_PERCENT).c_str(), static_cast<unsigned>(pos));
      if (pos != 100) return Fail("the bar is not full", dialog);
      return true;
    }
    Sleep(kPollMs);
  }
  return Fail("no \"Download Complete!\" in time", dialog);
}
}  // namespace

int main(int argc, char** argv) {
  const bool download = argc == 3 && std::strcmp(argv[1], "download") == 0;
  const bool close = argc == 2 && std::strcmp(argv[1], "close") == 0;
  if (!download && !close) {
    std::fprintf(stderr, "usage: window_driver download PORT | close\n");
    return 2;
  }
  HWND dialog = FindDialog();
  if (dialog == nullptr) {
    std::fprintf(stderr, "window_driver: no window \"QW-LORVANE_TOOL V2.0\" within %lu ms\n", kFindWindowLimitMs);
    return 1;
  }
  if (close) return PostMessageW(dialog, WM_CLOSE, 0, 0) ? 0 : 1;
  return Download(dialog, argv[2]) ? 0 : 1;
}
