// Drives lorvane.exe's main window from a second program under the same
// Wine server, through the window's own controls: the operator's steps
// as window messages (WM_SETTEXT, BM_CLICK), the results read back from
// the controls.
//   window_driver check           the window is template 102 on real controls
//                                 (classes, ids, shown and hidden ones, the
//                                 rate list, an empty IP box); its program holds icon 128,
//                                 the manifest and version 1.0.0.1
//   window_driver download PORT   connect to 127.0.0.1:PORT, choose the file,
//                                 download, wait for the end; exit 0 when
//                                 the window reports the download complete,
//                                 each step was named, the percent has its
//                                 %, and the job line gives a rate; prints
//                                 the image's identity label
//   window_driver serial COMn RATE  open COMn at RATE, choose the file,
//                                 download; exit 0 once the bar has moved
//   window_driver abort           click 终止; exit 0 when 关闭串口 then closes
//                                 the port within a second: the worker has
//                                 left every wait on the port
//   window_driver quit PORT       connect to 127.0.0.1:PORT, choose the file,
//                                 download; once the bar moves, Esc: the
//                                 window must ask, No its default; No keeps
//                                 the download going; then the close box:
//                                 Yes must close the window
//   window_driver ask PORT        connect to 127.0.0.1:PORT and choose the file
//                                 (one that is no firmware): exit 0 once the
//                                 window asks, naming the finding, with "No"
//                                 as the default; the question stays open
//   window_driver answer no|yes   click the answer: "no" leaves no image to
//                                 download, "yes" downloads it to the end
//   window_driver failures CLOSED FAILING  connect to 127.0.0.1:CLOSED, where
//                                 nothing listens: the status must say the
//                                 host refused; then to 127.0.0.1:FAILING, a
//                                 unit that refuses every erase: the status
//                                 must give that reason after 擦除错误, for
//                                 each of the three rounds
//   window_driver connecting PORT  connect to 127.0.0.1:PORT, a host that
//                                 never answers: the controls that could
//                                 start another link are disabled, the
//                                 status counts to 5 s (the window answers
//                                 meanwhile); then 终止 cancels at once
//   window_driver ports COMn      COMn was plugged in after the window
//                                 started: it is not listed until the list
//                                 drops down, then it is, and the selection
//                                 stays on its port
//   window_driver rounds tcp PORT MIN | rounds serial COMn RATE MIN
//                                 (re)open the link (TCP to 127.0.0.1:PORT),
//                                 choose the file, download into a unit that
//                                 fails a round; exit 0 once the status says
//                                 "Download Complete!" after at least MIN
//                                 rounds, having named round 2 and the address
//                                 it goes on from (printed as "round: ...")
//   window_driver close           closes the window
//   window_driver dpi DPI         the window runs per-monitor (V2) DPI aware
//                                 at DPI, and every shown control lies
//                                 inside the window's client area
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// windows.h and Winsock come through the project's own headers, in the
// order Winsock needs.
#include "app/download_control.h"
#include "app/link_control.h"
#include "dialog/window_types.h"
#include "protocol/download_thread.h"
#include "tests/support/elapsed.h"
#include "ui/resource.h"
#include "ui/resources.h"

namespace {
constexpr wchar_t kCaption[] = L"QW-LORVANE_TOOL V2.0";
constexpr DWORD kFindWindowLimitMs = 60000;
constexpr UINT kMessageLimitMs = 20000;
constexpr DWORD kDownloadLimitMs = 180000;
constexpr DWORD kPollMs = 100;
// A connect gives up after 21 s; room on top.
constexpr DWORD kConnectEndLimitMs = 30000;
// Often enough to see each step's name.
constexpr DWORD kStepPollMs = 10;
// An abort must free the port within a second; the clock's granularity on top.
constexpr DWORD kAbortLimitMs = 1000 + testsupport::kClockGrainMs;
constexpr DWORD kClosePollMs = 20;
// Time for the test's script to photograph the question.
constexpr DWORD kScreenshotPauseMs = 1500;

// The first call asks only for the byte count, the second fills the string. The length is passed
// explicitly, so no terminator is counted or stored. Empty text returns early because
// WideCharToMultiByte treats a length of 0 as an error.
std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                        nullptr);
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), bytes, nullptr, nullptr);
  return text;
}

// Returns once the window has handled the message, or false on a time-out or error. The value in
// *result means something only after true, so callers that skip the return value start theirs at
// 0.
bool Send(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* result = nullptr) {
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutW(hWnd, message, wParam, lParam, SMTO_NORMAL, kMessageLimitMs,
                             result != nullptr ? result : &ignored) != 0;
}

// The 512 includes the terminator, so longer text is cut to 511 units. Since units starts at 0, a
// send that delivers nothing reads as empty text, which callers cannot tell from an empty control.
std::string TextOf(HWND dialog, int id) {
  wchar_t buffer[512] = {};
  DWORD_PTR units = 0;
  Send(GetDlgItem(dialog, id), WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer), &units);
  return Utf8(std::wstring(buffer, units));
}

HWND FindDialog() {
  for (DWORD waited = 0; waited < kFindWindowLimitMs; waited += kPollMs) {
    // A message box of the window has its caption too, not its controls.
    for (HWND dialog = FindWindowExW(nullptr, nullptr, L"#32770", kCaption); dialog != nullptr;
         dialog = FindWindowExW(nullptr, dialog, L"#32770", kCaption)) {
      if (IsWindowVisible(dialog) && GetDlgItem(dialog, IDC_STATUS) != nullptr) return dialog;
    }
    Sleep(kPollMs);
  }
  return nullptr;
}

// Returns false so that a step can report and leave in one statement. Reading the status sends a
// message too, so with a hung window the report itself may take up to kMessageLimitMs.
bool Fail(const char* step, HWND dialog) {
  std::fprintf(stderr, "window_driver: %s (status \"%s\")\n", step, dialog ? TextOf(dialog, IDC_STATUS).c_str() : "");
  return false;
}

// Push buttons, check boxes and group boxes are one window class and differ only in style, so this
// comparison cannot tell them apart. The empty name for a kind not listed matches no real class,
// which makes the check fail.
const wchar_t* ClassOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::kStatic:
      return L"Static";
    case ControlKind::kPushButton:
    case ControlKind::kCheckBox:
    case ControlKind::kGroupBox:
      return L"Button";
    case ControlKind::kEdit:
      return L"Edit";
    case ControlKind::kComboBox:
      return L"ComboBox";
    case ControlKind::kProgress:
      return L"msctls_progress32";
  }
  return L"";
}

bool CheckControls(HWND dialog) {
  const DialogTemplate& tmpl = kVantorDialogTemplate;
  bool ok = true;
  for (size_t i = 0; i < tmpl.itemCount; ++i) {
    const DialogItem& item = tmpl.items[i];
    if (item.id == IDC_STATIC) continue;
    HWND control = GetDlgItem(dialog, item.id);
    wchar_t className[64] = {};
    if (control != nullptr) GetClassNameW(control, className, 64);
    const bool shown = control != nullptr && IsWindowVisible(control);
    if (control == nullptr || lstrcmpiW(className, ClassOf(item.kind)) != 0 ||
        shown != ((item.style & WS_VISIBLE) != 0)) {
      std::fprintf(stderr, "window_driver: control %d is %s, %s\n", item.id,
                   control == nullptr ? "missing" : Utf8(className).c_str(), shown ? "shown" : "hidden");
      ok = false;
    }
  }
  DWORD_PTR rates = 0;
  Send(GetDlgItem(dialog, IDC_BAUD_LIST), CB_GETCOUNT, 0, 0, &rates);
  const std::string rate = TextOf(dialog, IDC_BAUD_LIST);
  std::printf("check: %u controls with ids, %u rates, rate \"%s\"\n", static_cast<unsigned>(tmpl.itemCount),
              static_cast<unsigned>(rates), rate.c_str());
  if (rates != tmpl.initCount || rate != "57600") return Fail("the rate list is not the template's", dialog);
  // No address is offered (its grey hint shows on the start screenshot).
  if (!TextOf(dialog, IDC_IP_ADDR).empty()) return Fail("the IP box is not empty at start", dialog);
  return ok;
}

// The program's own resources: icon 128 (one 128 x 128 picture), the
// manifest and the version block, read from the running program's file.
// (Wine answers WM_GETICON from another process with nothing, so the
// window's use of the icon shows only on the screenshot.)
std::wstring ProgramOf(HWND dialog) {
  DWORD process = 0;
  GetWindowThreadProcessId(dialog, &process);
  HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
  wchar_t exe[MAX_PATH] = {};
  // Goes in as the buffer's size and comes back as the path's length without its terminator, which
  // is why the string is built from it.
  DWORD length = MAX_PATH;
  const bool named = handle != nullptr && QueryFullProcessImageNameW(handle, 0, exe, &length);
  if (handle != nullptr) CloseHandle(handle);
  return named ? std::wstring(exe, length) : std::wstring();
}

int IconWidth(HMODULE module) {
  // With both sizes 0 and no LR_DEFAULTSIZE, LoadImageW keeps the picture's own size. With that
  // flag the icon would be scaled to the system's icon size and the width would say nothing about
  // the file.
  auto* icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, 0, 0, 0));
  ICONINFO info{};
  BITMAP bitmap{};
  if (icon == nullptr || !GetIconInfo(icon, &info)) return 0;
  // Copies the bitmap's description into the local struct, so the width outlives the handles.
  // GetIconInfo makes two new bitmaps that the caller has to delete, apart from the icon.
  GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(icon);
  return bitmap.bmWidth;
}

std::string Manifest(HMODULE module) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  if (loaded == nullptr) return std::string();
  // Resource data has no terminator, so its size comes from SizeofResource. The copy is needed
  // because the bytes belong to the module, which CheckResources frees before it searches the
  // text.
  return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
}

std::string FileVersion(const std::wstring& exe) {
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), nullptr);
  std::string block(size, '\0');
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  // On success fixed points into block, so the numbers must be formatted before block goes out of
  // scope.
  if (size == 0 || !GetFileVersionInfoW(exe.c_str(), 0, size, block.data()) ||
      !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) || fixed == nullptr) {
    return std::string();
  }
  char text[48];
  std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
                fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF);
  return text;
}

bool CheckResources(HWND dialog) {
  const std::wstring exe = ProgramOf(dialog);
  HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return Fail("cannot read the program's resources", dialog);
  const int iconWidth = IconWidth(module);
  const std::string manifest = Manifest(module);
  FreeLibrary(module);
  const std::string version = FileVersion(exe);
  std::printf("check: icon %d px, version %s, manifest %zu bytes\n", iconWidth, version.c_str(), manifest.size());
  if (iconWidth != 128) return Fail("icon 128 is not a 128 x 128 picture", dialog);
  if (version != "1.0.0.1") return Fail("the program's version block is not 1.0.0.1", dialog);
  for (const char* needed : {"level=\"asInvoker\"", "uiAccess=\"false\"", "PerMonitorV2"}) {
    if (manifest.find(needed) == std::string::npos) return Fail("the manifest lacks a setting", dialog);
  }
  return true;
}

bool CheckDpi(HWND dialog, const char* expected) {
  const UINT want = static_cast<UINT>(std::strtoul(expected, nullptr, 10));
  const UINT dpi = GetDpiForWindow(dialog);
  const DPI_AWARENESS_CONTEXT context = GetWindowDpiAwarenessContext(dialog);
  const bool v2 = AreDpiAwarenessContextsEqual(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) != 0;
  RECT client{};
  GetClientRect(dialog, &client);
  std::printf("dpi: %u, awareness %d%s, client %ld x %ld\n", dpi, static_cast<int>(GetAwarenessFromDpiAwarenessContext(context)),
              v2 ? " (per-monitor V2)" : "", client.right, client.bottom);
  if (dpi != want) return Fail("the window is not at the display's DPI", dialog);
  // Wine 8 keeps no V2 of its own and reports the per-monitor awareness
  // that V2 extends; Windows reports V2 itself.
  if (!v2 && GetAwarenessFromDpiAwarenessContext(context) != DPI_AWARENESS_PER_MONITOR_AWARE) {
    return Fail("the window is not per-monitor DPI aware", dialog);
  }
  bool ok = true;
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    if (r.left < 0 || r.top < 0 || r.right > client.right || r.bottom > client.bottom) {
      std::fprintf(stderr, "window_driver: control %d at %ld,%ld-%ld,%ld lies outside the client area\n",
                   GetDlgCtrlID(child), r.left, r.top, r.right, r.bottom);
      ok = false;
    }
  }
  return ok;
}

// The button notifies its dialog within this message, so when it returns true the handler has
// finished and the controls can be read for its outcome.
bool Click(HWND dialog, int id) { return Send(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// The connect runs off the window's thread; its button is enabled again
// once it has ended.
bool WaitForConnectEnd(HWND dialog) {
  for (DWORD waited = 0; waited < kConnectEndLimitMs; waited += kPollMs) {
    if (IsWindowEnabled(GetDlgItem(dialog, IDC_CONNECT))) return true;
    Sleep(kPollMs);
  }
  return false;
}

bool ConnectingToASilentHost(HWND dialog, const char* port) {
  const std::wstring widePort(port, port + std::strlen(port));
  Send(GetDlgItem(dialog, IDC_IP_ADDR), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"127.0.0.1"));
  Send(GetDlgItem(dialog, IDC_NET_PORT), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(widePort.c_str()));
  if (!Click(dialog, IDC_CONNECT)) return Fail("the connect button did not answer", dialog);
  for (int id : {IDC_CONNECT, IDC_OPEN_SERIAL, IDC_IP_ADDR, IDC_NET_PORT, IDC_PORT_LIST, IDC_BAUD_LIST}) {
    if (IsWindowEnabled(GetDlgItem(dialog, id))) return Fail("a control that starts a link is enabled", dialog);
  }
  const std::string at5 = std::string("正在连接 127.0.0.1:") + port + "... 5 秒（最长 21 秒，终止可取消）";
  bool counted = false;
  for (DWORD waited = 0; waited < kConnectEndLimitMs && !counted; waited += kPollMs) {
    // Each read is a message the window's thread must answer.
    counted = TextOf(dialog, IDC_STATUS) == at5;
    if (!counted) Sleep(kPollMs);
  }
  if (!counted) return Fail("the connect's count did not reach 5 s", dialog);
  std::printf("connecting: \"%s\"\n", at5.c_str());
  std::fflush(stdout);
  Sleep(kScreenshotPauseMs);
  const DWORD began = GetTickCount();
  if (!Click(dialog, IDC_ABORT)) return Fail("the abort button did not answer", dialog);
  const DWORD took = GetTickCount() - began;
  std::printf("connecting: 终止 -> \"%s\" in %lu ms\n", TextOf(dialog, IDC_STATUS).c_str(),
              static_cast<unsigned long>(took));
  if (TextOf(dialog, IDC_STATUS) != "已取消连接" || took > kAbortLimitMs) return Fail("终止 did not cancel", dialog);
  if (!IsWindowEnabled(GetDlgItem(dialog, IDC_CONNECT)) || TextOf(dialog, IDC_CONNECT) != "连接天线") {
    return Fail("the connect button is not back", dialog);
  }
  return true;
}

DWORD BarOf(HWND dialog) {
  DWORD_PTR pos = 0;
  Send(GetDlgItem(dialog, IDC_PROGRESS), PBM_GETPOS, 0, 0, &pos);
  return static_cast<DWORD>(pos);
}

// Connects, chooses the file and presses 下载; the handler returns at once.
bool StartTcpDownload(HWND dialog, const char* port) {
  const std::wstring widePort(port, port + std::strlen(port));
  if (!Send(GetDlgItem(dialog, IDC_IP_ADDR), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"127.0.0.1")) ||
      !Send(GetDlgItem(dialog, IDC_NET_PORT), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(widePort.c_str()))) {
    return Fail("cannot fill in the address", dialog);
  }
  if (!Click(dialog, IDC_CONNECT) || !WaitForConnectEnd(dialog)) {
    return Fail("the connect button did not answer", dialog);
  }
  std::printf("connect: button \"%s\", status \"%s\"\n", TextOf(dialog, IDC_CONNECT).c_str(),
              TextOf(dialog, IDC_STATUS).c_str());
  if (TextOf(dialog, IDC_CONNECT) != "断开连接") return Fail("not connected", dialog);

  if (!Click(dialog, IDC_SELECT_FILE)) return Fail("the file button did not answer", dialog);
  std::printf("file: \"%s\", size \"%s\"\n", TextOf(dialog, IDC_FILE_INFO).c_str(),
              TextOf(dialog, IDC_IMAGE_SIZE).c_str());
  std::printf("identity: %s\n", TextOf(dialog, IDC_IMAGE_ID).c_str());

  if (!Click(dialog, IDC_DOWNLOAD)) return Fail("the download button did not answer", dialog);
  return true;
}

bool Download(HWND dialog, const char* port) {
  // The worker posts the progress.
  if (!StartTcpDownload(dialog, port)) return false;
  std::vector<std::string> seen;
  for (DWORD waited = 0; waited < kDownloadLimitMs; waited += kStepPollMs) {
    const std::string status = TextOf(dialog, IDC_STATUS);
    if (seen.empty() || seen.back() != status) seen.push_back(status);
    if (status == kTextDownloadComplete) {
      DWORD_PTR pos = 0;
      Send(GetDlgItem(dialog, IDC_PROGRESS), PBM_GETPOS, 0, 0, &pos);
      const std::string percent = TextOf(dialog, IDC_PERCENT);
      const std::string job = TextOf(dialog, IDC_JOB_LINE);
      std::printf("done: status \"%s\", percent \"%s\", bar %u, job \"%s\"\n", status.c_str(), percent.c_str(),
                  static_cast<unsigned>(pos), job.c_str());
      std::printf("steps seen:");
      for (const std::string& text : seen) std::printf(" \"%s\"", text.c_str());
      std::printf("\n");
      if (pos != 100) return Fail("the bar is not full", dialog);
      if (percent != " 100%") return Fail("the percent is not \" 100%\"", dialog);
      if (job.find("KB/s") == std::string::npos) return Fail("the job line gives no rate", dialog);
      // The write and the read-back take long enough to be seen by name.
      for (const char* step : {"下载中...", "Verifying..."}) {
        if (std::find(seen.begin(), seen.end(), step) == seen.end()) return Fail("a step was not named", dialog);
      }
      return true;
    }
    Sleep(kStepPollMs);
  }
  return Fail("no \"Download Complete!\" in time", dialog);
}

// The status once a download has ended (the percent or the status stop
// changing is not enough: the worker's end is what the status names).
std::string WaitForStatusStartingWith(HWND dialog, const std::string& start) {
  for (DWORD waited = 0; waited < kDownloadLimitMs; waited += kPollMs) {
    const std::string status = TextOf(dialog, IDC_STATUS);
    if (status.rfind(start, 0) == 0 && status.size() > start.size()) return status;
    Sleep(kPollMs);
  }
  return TextOf(dialog, IDC_STATUS);
}

bool Failures(HWND dialog, const char* closedPort, const char* failingPort) {
  if (TextOf(dialog, IDC_CONNECT) == "断开连接" && !Click(dialog, IDC_CONNECT)) {
    return Fail("cannot disconnect first", dialog);
  }
  const std::wstring closed(closedPort, closedPort + std::strlen(closedPort));
  Send(GetDlgItem(dialog, IDC_IP_ADDR), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"127.0.0.1"));
  Send(GetDlgItem(dialog, IDC_NET_PORT), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(closed.c_str()));
  if (!Click(dialog, IDC_CONNECT) || !WaitForConnectEnd(dialog)) {
    return Fail("the connect button did not answer", dialog);
  }
  const std::string refused = TextOf(dialog, IDC_STATUS);
  std::printf("refused: \"%s\"\n", refused.c_str());
  if (refused != "连接天线失败：对方拒绝连接，请检查端口号（默认 8899）和设备的网络服务") {
    return Fail("a refused connect does not say so", dialog);
  }
  if (!StartTcpDownload(dialog, failingPort)) return false;
  const std::string status = WaitForStatusStartingWith(dialog, "擦除错误");
  std::printf("erase refused: \"%s\", bar %u, percent \"%s\"\n", status.c_str(),
              static_cast<unsigned>(BarOf(dialog)), TextOf(dialog, IDC_PERCENT).c_str());
  // Every one of the three rounds is refused.
  if (status != "擦除错误：设备拒绝擦除（0x08004000），请重新下载（共 3 轮）") return Fail("no reason after 擦除错误", dialog);
  // The bar was reset at the start: the full bar of the download before is gone.
  if (BarOf(dialog) != 0) return Fail("the bar was not reset at the start", dialog);
  return true;
}
bool Select(HWND dialog, int id, const char* item) {
  const std::wstring wide(item, item + std::strlen(item));
  DWORD_PTR index = 0;
  if (!Send(GetDlgItem(dialog, id), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
            reinterpret_cast<LPARAM>(wide.c_str()), &index) ||
      static_cast<LRESULT>(index) == CB_ERR) {
    return false;
  }
  return Send(GetDlgItem(dialog, id), CB_SETCURSEL, index, 0);
}

DWORD_PTR FindItem(HWND dialog, int id, const char* item) {
  const std::wstring wide(item, item + std::strlen(item));
  DWORD_PTR index = static_cast<DWORD_PTR>(CB_ERR);
  Send(GetDlgItem(dialog, id), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wide.c_str()),
       &index);
  return index;
}

bool PortPluggedInLater(HWND dialog, const char* port) {
  HWND list = GetDlgItem(dialog, IDC_PORT_LIST);
  const std::string selected = TextOf(dialog, IDC_PORT_LIST);
  DWORD_PTR count = 0;
  Send(list, CB_GETCOUNT, 0, 0, &count);
  std::printf("ports: %u listed, \"%s\" selected, %s %s\n", static_cast<unsigned>(count), selected.c_str(), port,
              static_cast<LRESULT>(FindItem(dialog, IDC_PORT_LIST, port)) == CB_ERR ? "not listed" : "listed");
  if (static_cast<LRESULT>(FindItem(dialog, IDC_PORT_LIST, port)) != CB_ERR) {
    return Fail("the port was listed before the list dropped down", dialog);
  }
  // The list drops down (CBN_DROPDOWN) and closes again.
  Send(list, CB_SHOWDROPDOWN, TRUE, 0);
  Send(list, CB_SHOWDROPDOWN, FALSE, 0);
  Send(list, CB_GETCOUNT, 0, 0, &count);
  const std::string after = TextOf(dialog, IDC_PORT_LIST);
  std::printf("ports: after the drop-down %u listed, \"%s\" selected\n", static_cast<unsigned>(count), after.c_str());
  if (static_cast<LRESULT>(FindItem(dialog, IDC_PORT_LIST, port)) == CB_ERR) return Fail("the port is not listed", dialog);
  if (after != selected) return Fail("the selection moved", dialog);
  // The new port chosen, and held a moment for the test's picture.
  if (!Select(dialog, IDC_PORT_LIST, port)) return Fail("the new port cannot be chosen", dialog);
  std::printf("ports: %s chosen\n", TextOf(dialog, IDC_PORT_LIST).c_str());
  std::fflush(stdout);
  Sleep(kScreenshotPauseMs);
  return true;
}

// Port and rate are selected before the click that opens the port. Success returns with the
// download still running, which leaves a busy worker for a following abort run.
bool StartSerialDownload(HWND dialog, const char* port, const char* rate) {
  if (!Select(dialog, IDC_PORT_LIST, port)) return Fail("the port is not in the window's list", dialog);
  if (!Select(dialog, IDC_BAUD_LIST, rate)) return Fail("the rate is not in the window's list", dialog);
  if (!Click(dialog, IDC_OPEN_SERIAL) || TextOf(dialog, IDC_STATUS) != kTextSerialOpened) {
    return Fail("the port did not open", dialog);
  }
  if (!Click(dialog, IDC_SELECT_FILE)) return Fail("the file button did not answer", dialog);
  if (!Click(dialog, IDC_DOWNLOAD)) return Fail("the download button did not answer", dialog);
  for (DWORD waited = 0; waited < kDownloadLimitMs; waited += kPollMs) {
    DWORD_PTR pos = 0;
    Send(GetDlgItem(dialog, IDC_PROGRESS), PBM_GETPOS, 0, 0, &pos);
    if (pos > 0) {
      std::printf("serial: writing, bar %u, status \"%s\"\n", static_cast<unsigned>(pos),
                  TextOf(dialog, IDC_STATUS).c_str());
      return true;
    }
    Sleep(kPollMs);
  }
  return Fail("the bar did not move", dialog);
}

bool WaitForBarAbove(HWND dialog, DWORD pos) {
  for (DWORD waited = 0; waited < kDownloadLimitMs; waited += kPollMs) {
    if (BarOf(dialog) > pos) return true;
    Sleep(kPollMs);
  }
  return false;
}

struct Question {
  HWND main;
  HWND box;
};

BOOL CALLBACK FindQuestion(HWND window, LPARAM param) {
  auto* question = reinterpret_cast<Question*>(param);
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  if (window != question->main && IsWindowVisible(window) && lstrcmpW(className, L"#32770") == 0 &&
      GetWindow(window, GW_OWNER) == question->main) {
    question->box = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK HasText(HWND control, LPARAM param) {
  wchar_t text[256] = {};
  DWORD_PTR units = 0;
  Send(control, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), &units);
  if (Utf8(std::wstring(text, units)).find(*reinterpret_cast<const std::string*>(param)) != std::string::npos) {
    *reinterpret_cast<std::string*>(param) = std::string();
    return FALSE;
  }
  return TRUE;
}

// The question box the window owns, once it shows a text that holds asked
// and No as its default button; null otherwise. what names it in the log.
HWND WaitForQuestion(HWND dialog, const std::string& asked, const char* what) {
  for (DWORD waited = 0; waited < kFindWindowLimitMs; waited += kPollMs) {
    Question question{dialog, nullptr};
    EnumWindows(FindQuestion, reinterpret_cast<LPARAM>(&question));
    if (question.box != nullptr) {
      std::string seek = asked;
      EnumChildWindows(question.box, HasText, reinterpret_cast<LPARAM>(&seek));
      // The default button is drawn as such (Wine's box answers DM_GETDEFID
      // with IDOK whatever it chose).
      auto isDefault = [&](int id) {
        return (GetWindowLongW(GetDlgItem(question.box, id), GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON;
      };
      std::printf("%s: question %s, No %s the default, Yes %s\n", what, seek.empty() ? "shown" : "without the text",
                  isDefault(IDNO) ? "is" : "is not", isDefault(IDYES) ? "is too" : "is not");
      if (!seek.empty() || !isDefault(IDNO) || isDefault(IDYES)) return nullptr;
      return question.box;
    }
    Sleep(kPollMs);
  }
  return nullptr;
}

HWND WaitForQuitQuestion(HWND dialog) {
  return WaitForQuestion(dialog, "下载进行中，退出会使设备没有可运行的程序。确定退出吗？", "quit");
}

// The question before an image that is no firmware, naming what was found.
HWND WaitForImageQuestion(HWND dialog) {
  return WaitForQuestion(dialog, "the reset vector 0x080001C1 points below 0x08004000: built for another start address?",
                         "image");
}

bool Ask(HWND dialog, const char* port) {
  if (TextOf(dialog, IDC_CONNECT) != "断开连接") {
    const std::wstring widePort(port, port + std::strlen(port));
    Send(GetDlgItem(dialog, IDC_IP_ADDR), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"127.0.0.1"));
    Send(GetDlgItem(dialog, IDC_NET_PORT), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(widePort.c_str()));
    // The connect runs off the window's thread: wait for its end.
    if (!Click(dialog, IDC_CONNECT) || !WaitForConnectEnd(dialog) || TextOf(dialog, IDC_CONNECT) != "断开连接") {
      return Fail("not connected", dialog);
    }
  }
  // Posted: the handler does not return while its question is open.
  if (!PostMessageW(GetDlgItem(dialog, IDC_SELECT_FILE), BM_CLICK, 0, 0)) return Fail("cannot click 选择文件", dialog);
  if (WaitForImageQuestion(dialog) == nullptr) {
    return Fail("no question that names the finding, with No as the default", dialog);
  }
  return true;
}

bool Answer(HWND dialog, bool yes) {
  HWND box = WaitForImageQuestion(dialog);
  if (box == nullptr) return Fail("no question open", dialog);
  if (!PostMessageW(GetDlgItem(box, yes ? IDYES : IDNO), BM_CLICK, 0, 0)) return Fail("cannot answer", dialog);
  for (DWORD waited = 0; IsWindow(box) && waited < kFindWindowLimitMs; waited += kPollMs) Sleep(kPollMs);
  if (IsWindow(box)) return Fail("the question stayed open", dialog);
  std::printf("answer %s: status \"%s\"\n", yes ? "yes" : "no", TextOf(dialog, IDC_STATUS).c_str());
  if (!yes) {
    if (TextOf(dialog, IDC_STATUS) != "所选文件不像本设备的固件，未选择") return Fail("no refusal shown", dialog);
    if (!Click(dialog, IDC_DOWNLOAD) || TextOf(dialog, IDC_STATUS) != "请先选择下载文件!") {
      return Fail("an image was taken after \"No\"", dialog);
    }
    return true;
  }
  if (!Click(dialog, IDC_DOWNLOAD)) return Fail("the download button did not answer", dialog);
  for (DWORD waited = 0; waited < kDownloadLimitMs; waited += kPollMs) {
    if (TextOf(dialog, IDC_STATUS) == kTextDownloadComplete) return true;
    Sleep(kPollMs);
  }
  return Fail("no \"Download Complete!\" in time", dialog);
}

bool QuitMidDownload(HWND dialog, const char* port) {
  if (!StartTcpDownload(dialog, port)) return false;
  if (!WaitForBarAbove(dialog, 0)) return Fail("the bar did not move", dialog);
  HWND edit = GetDlgItem(dialog, IDC_IP_ADDR);
  PostMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 1);
  PostMessageW(edit, WM_KEYUP, VK_ESCAPE, 0xC0000001);
  HWND box = WaitForQuitQuestion(dialog);
  if (box == nullptr) return Fail("Esc mid-download did not ask, with No as the default", dialog);
  std::fflush(stdout);
  Sleep(kScreenshotPauseMs);
  if (!Click(box, IDNO)) return Fail("the question's No did not answer", dialog);
  const DWORD bar = BarOf(dialog);
  if (!IsWindowVisible(dialog) || !WaitForBarAbove(dialog, bar)) return Fail("No did not keep the download", dialog);
  std::printf("quit: No kept the download, bar %u\n", static_cast<unsigned>(BarOf(dialog)));

  PostMessageW(dialog, WM_CLOSE, 0, 0);
  box = WaitForQuitQuestion(dialog);
  if (box == nullptr) return Fail("the close box mid-download did not ask, with No as the default", dialog);
  // Yes stops the worker, closes the link and the window: the program ends.
  PostMessageW(GetDlgItem(box, IDYES), BM_CLICK, 0, 0);
  for (DWORD waited = 0; waited < kFindWindowLimitMs; waited += kPollMs) {
    if (!IsWindow(dialog)) {
      std::printf("quit: Yes closed the window\n");
      return true;
    }
    Sleep(kPollMs);
  }
  return Fail("Yes did not close the window", dialog);
}

// 终止 only asks the worker to stop; the port is free once it has left its
// wait, which 关闭串口 shows: it is refused while the worker holds the port.
bool Abort(HWND dialog) {
  const DWORD began = GetTickCount();
  if (!Click(dialog, IDC_ABORT)) return Fail("the abort button did not answer", dialog);
  if (TextOf(dialog, IDC_STATUS) != kTextAborted) return Fail("no abort text", dialog);
  for (;;) {
    if (!Click(dialog, IDC_OPEN_SERIAL)) return Fail("the window stopped answering after the abort", dialog);
    const DWORD elapsed = GetTickCount() - began;
    const std::string status = TextOf(dialog, IDC_STATUS);
    if (status == kTextSerialClosed) {
      std::printf("abort: port closed %lu ms after 终止\n", static_cast<unsigned long>(elapsed));
      return true;
    }
    if (status != kTextWorkerBusy) return Fail("关闭串口 answered neither closed nor busy", dialog);
    if (elapsed > kAbortLimitMs) return Fail("the worker still held the port a second after 终止", dialog);
    Sleep(kClosePollMs);
  }
}
// Closes whichever link the window has open, as the operator would.
bool CloseLinks(HWND dialog) {
  if (TextOf(dialog, IDC_CONNECT) == "断开连接" && !Click(dialog, IDC_CONNECT)) return false;
  if (TextOf(dialog, IDC_OPEN_SERIAL) == "关闭串口" && !Click(dialog, IDC_OPEN_SERIAL)) return false;
  return TextOf(dialog, IDC_CONNECT) == "连接天线" && TextOf(dialog, IDC_OPEN_SERIAL) == "打开串口";
}

bool Rounds(HWND dialog, bool serial, const char* where, const char* rate, int fewest) {
  if (!CloseLinks(dialog)) return Fail("the links did not close", dialog);
  if (serial) {
    if (!Select(dialog, IDC_PORT_LIST, where) || !Select(dialog, IDC_BAUD_LIST, rate)) {
      return Fail("the port or the rate is not listed", dialog);
    }
    if (!Click(dialog, IDC_OPEN_SERIAL) || TextOf(dialog, IDC_STATUS) != kTextSerialOpened) {
      return Fail("the port did not open", dialog);
    }
    if (!Click(dialog, IDC_SELECT_FILE) || !Click(dialog, IDC_DOWNLOAD)) return Fail("a button did not answer", dialog);
  } else if (!StartTcpDownload(dialog, where)) {
    return false;
  }
  const std::string roundTwo = "第 2 轮，从 0x";
  std::string round;
  for (DWORD waited = 0; waited < kDownloadLimitMs; waited += kStepPollMs) {
    const std::string status = TextOf(dialog, IDC_STATUS);
    if (round.empty() && status.rfind(roundTwo, 0) == 0) {
      round = status;
      std::printf("round: \"%s\"\n", status.c_str());
      std::fflush(stdout);
    }
    if (status.rfind(kTextDownloadComplete, 0) == 0) {
      const std::string linkButton = TextOf(dialog, serial ? IDC_OPEN_SERIAL : IDC_CONNECT);
      std::printf("done: \"%s\", bar %u, link button \"%s\"\n", status.c_str(), static_cast<unsigned>(BarOf(dialog)),
                  linkButton.c_str());
      const size_t rounds = round.empty() ? 1 : std::strtoul(status.c_str() + status.find("共 ") + 4, nullptr, 10);
      if (static_cast<int>(rounds) < fewest) return Fail("fewer rounds than the fault costs", dialog);
      if (rounds > 1 && status != std::string(kTextDownloadComplete) + "（共 " + std::to_string(rounds) + " 轮）") {
        return Fail("the final words do not say how many rounds it took", dialog);
      }
      if (linkButton != (serial ? "关闭串口" : "断开连接")) return Fail("the reopened link is not shown open", dialog);
      return true;
    }
    if (status.find("（共 ") != std::string::npos) return Fail("the rounds ended without success", dialog);
    Sleep(kStepPollMs);
  }
  return Fail("no \"Download Complete!\" in time", dialog);
}
}  // namespace

int main(int argc, char** argv) {
  const bool download = argc == 3 && std::strcmp(argv[1], "download") == 0;
  const bool serial = argc == 4 && std::strcmp(argv[1], "serial") == 0;
  const bool abort = argc == 2 && std::strcmp(argv[1], "abort") == 0;
  const bool close = argc == 2 && std::strcmp(argv[1], "close") == 0;
  const bool check = argc == 2 && std::strcmp(argv[1], "check") == 0;
  const bool quit = argc == 3 && std::strcmp(argv[1], "quit") == 0;
  const bool ask = argc == 3 && std::strcmp(argv[1], "ask") == 0;
  const bool answer = argc == 3 && std::strcmp(argv[1], "answer") == 0 &&
                      (std::strcmp(argv[2], "yes") == 0 || std::strcmp(argv[2], "no") == 0);
  const bool failures = argc == 4 && std::strcmp(argv[1], "failures") == 0;
  const bool connecting = argc == 3 && std::strcmp(argv[1], "connecting") == 0;
  const bool ports = argc == 3 && std::strcmp(argv[1], "ports") == 0;
  const bool dpi = argc == 3 && std::strcmp(argv[1], "dpi") == 0;
  const bool roundsTcp = argc == 5 && std::strcmp(argv[1], "rounds") == 0 && std::strcmp(argv[2], "tcp") == 0;
  const bool roundsSerial = argc == 6 && std::strcmp(argv[1], "rounds") == 0 && std::strcmp(argv[2], "serial") == 0;
  if (!download && !serial && !abort && !close && !check && !quit && !ask && !answer && !failures && !connecting &&
      !ports && !dpi && !roundsTcp && !roundsSerial) {
    std::fprintf(stderr,
                 "usage: window_driver check | download PORT | serial COMn RATE | abort | quit PORT | ask PORT | "
                 "answer no|yes | failures CLOSED FAILING | connecting PORT | ports COMn | close | dpi DPI | "
                 "rounds tcp PORT MIN | rounds serial COMn RATE MIN\n");
    return 2;
  }
  HWND dialog = FindDialog();
  if (dialog == nullptr) {
    std::fprintf(stderr, "window_driver: no window \"QW-LORVANE_TOOL V2.0\" within %lu ms\n", kFindWindowLimitMs);
    return 1;
  }
  if (close) return PostMessageW(dialog, WM_CLOSE, 0, 0) ? 0 : 1;
  if (check) return CheckControls(dialog) && CheckResources(dialog) ? 0 : 1;
  if (dpi) return CheckDpi(dialog, argv[2]) ? 0 : 1;
  if (serial) return StartSerialDownload(dialog, argv[2], argv[3]) ? 0 : 1;
  if (abort) return Abort(dialog) ? 0 : 1;
  if (quit) return QuitMidDownload(dialog, argv[2]) ? 0 : 1;
  if (ask) return Ask(dialog, argv[2]) ? 0 : 1;
  if (answer) return Answer(dialog, std::strcmp(argv[2], "yes") == 0) ? 0 : 1;
  if (failures) return Failures(dialog, argv[2], argv[3]) ? 0 : 1;
  if (connecting) return ConnectingToASilentHost(dialog, argv[2]) ? 0 : 1;
  if (ports) return PortPluggedInLater(dialog, argv[2]) ? 0 : 1;
  if (roundsTcp) return Rounds(dialog, false, argv[3], nullptr, std::atoi(argv[4])) ? 0 : 1;
  if (roundsSerial) return Rounds(dialog, true, argv[3], argv[4], std::atoi(argv[5])) ? 0 : 1;
  return Download(dialog, argv[2]) ? 0 : 1;
}
