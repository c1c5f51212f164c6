#include "cli/os_services.h"

#include <atomic>
#include <cstdlib>

#include "cli/iap_cli.h"
#include "cli/win32/console_text.h"
#include "cli/win32/fleet_stop.h"
#include "platform/win32/utf8.h"
#include "platform/win_types.h"

namespace {
std::atomic<void (*)()> s_onInterrupt{nullptr};
// Set while a guard exists; signalled when it goes, so that closing the
// console can let the piece under way finish before the system ends us.
HANDLE s_guardGone = nullptr;
UINT s_foundOutputCodePage = 0;
UINT s_foundInputCodePage = 0;
// The system ends the process some 5 s after a close; the rest is the margin.
constexpr DWORD kCloseGraceMs = 4000;

void RestoreCodePages() {
  // What is still on its way to the console is shown in the code page it was
  // written for.
  console_text::Finish();
  if (s_foundOutputCodePage != 0) SetConsoleOutputCP(s_foundOutputCodePage);
  if (s_foundInputCodePage != 0) SetConsoleCP(s_foundInputCodePage);
}

// Set in a unit of a fleet, which takes its stop from the fleet alone: a
// Ctrl-Break or a close on the console they share reaches every process,
// and the fleet's first one lets its running units finish.
std::atomic<bool> s_fleetUnit{false};

BOOL Interrupt(DWORD type) {
  if (auto call = s_onInterrupt.load()) {
    call();
    if (type == CTRL_CLOSE_EVENT && s_guardGone != nullptr) WaitForSingleObject(s_guardGone, kCloseGraceMs);
    return TRUE;
  }
  // No link open (before the open or after the close): nothing to finish.
  RestoreCodePages();
  ExitProcess(kExitInterrupted);
}

// Runs on a thread of its own that the console starts. Ctrl-C, Ctrl-Break
// and closing the console all abort as SIGINT does on Linux.
BOOL WINAPI OnConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  if (s_fleetUnit.load()) return TRUE;
  return Interrupt(type);
}

// A unit of a fleet stops as on Ctrl-C when the fleet asks.
void OnFleetStop() { Interrupt(CTRL_BREAK_EVENT); }
}  // namespace

// The whole run is covered, the connect and the single commands too (also a
// fleet's request to stop); the
// code pages the console had are put back however the tool ends.
void PrepareConsole() {
  s_foundOutputCodePage = GetConsoleOutputCP();
  s_foundInputCodePage = GetConsoleCP();
  std::atexit(RestoreCodePages);
  SetConsoleOutputCP(CP_UTF8);
  console_text::Route();
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  s_fleetUnit.store(WatchFleetStop(OnFleetStop));
}

bool StreamIsConsole(FILE* stream) { return console_text::IsConsole(stream); }

std::string ConfigFilePath() {
  wchar_t folder[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"APPDATA", folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string();
  return platform::win32::Utf8(folder, static_cast<int>(n)) + "\\Lorvane\\lorvane.conf";
}

int TerminalColumns(FILE* stream) {
  HANDLE console = GetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (console == INVALID_HANDLE_VALUE || GetConsoleScreenBufferInfo(console, &info) == 0) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

bool ChineseLocale() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE; }

const char kClearToLineEnd[] = "";
bool RootNotToldYet() { return false; }

std::string OwnProgram() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string();
  return platform::win32::Utf8(path, static_cast<int>(n));
}

bool RoomForDescriptors(size_t, size_t*) { return true; }

HeldImage::~HeldImage() {
  if (!m_path.empty()) DeleteFileW(platform::win32::Wide(m_path.c_str()).c_str());
  for (const std::string& name : m_reserved) DeleteFileW(platform::win32::Wide(name.c_str()).c_str());
}

namespace {
// Names tried before giving up: a name is passed over when the copy
// behind it exists already (left by a process that was killed).
constexpr int kHoldNames = 16;
}  // namespace

// The temporary folder and user names are the user's: only the wide calls
// spell every one (a Chinese user name under code page 1252, say).
bool HeldImage::Hold(const std::vector<uint8_t>& image, FILE* err) {
  wchar_t folder[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  for (int tried = 0; n != 0 && n <= MAX_PATH && tried < kHoldNames; ++tried) {
    wchar_t name[MAX_PATH];
    if (GetTempFileNameW(folder, L"lvi", 0, name) == 0) break;
    // The tool takes only images named *.bin. The empty file made above
    // keeps the name reserved for as long as the copy exists: deleted
    // earlier, the next process started would be given the same name and
    // find the copy in its way.
    m_reserved.push_back(platform::win32::Utf8(name));
    const std::wstring binName = std::wstring(name) + L".bin";
    HANDLE f = CreateFileW(binName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (f == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) continue;
    const std::string binUtf8 = platform::win32::Utf8(binName.c_str());
    DWORD written = 0;
    const bool ok = f != INVALID_HANDLE_VALUE &&
                    WriteFile(f, image.data(), static_cast<DWORD>(image.size()), &written, nullptr) &&
                    written == image.size();
    const DWORD why = GetLastError();
    const bool closed = f != INVALID_HANDLE_VALUE && CloseHandle(f);
    if (!ok || !closed) {
      std::fprintf(err, "lorvane-iap: cannot write the image for the download to %s (Windows error %lu)\n",
                   binUtf8.c_str(), static_cast<unsigned long>(why));
      DeleteFileW(binName.c_str());
      return false;
    }
    m_path = binUtf8;
    return true;
  }
  std::fprintf(err, "lorvane-iap: cannot make a temporary file (Windows error %lu)\n",
               static_cast<unsigned long>(GetLastError()));
  return false;
}

InterruptGuard::InterruptGuard(void (*onInterrupt)()) : m_previous(nullptr) {
  if (s_guardGone == nullptr) s_guardGone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (s_guardGone != nullptr) ResetEvent(s_guardGone);
  s_onInterrupt.store(onInterrupt);
}

InterruptGuard::~InterruptGuard() {
  s_onInterrupt.store(nullptr);
  if (s_guardGone != nullptr) SetEvent(s_guardGone);
}
