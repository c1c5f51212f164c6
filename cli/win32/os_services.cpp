#include "cli/os_services.h"

#include <atomic>

#include "platform/win_types.h"

namespace {
std::atomic<void (*)()> s_onInterrupt{nullptr};

// Runs on a thread of its own that the console starts for Ctrl-C.
BOOL WINAPI OnConsoleControl(DWORD type) {
  auto call = s_onInterrupt.load();
  if (type != CTRL_C_EVENT || call == nullptr) return FALSE;
  call();
  return TRUE;
}
}  // namespace

void PrepareConsole() { SetConsoleOutputCP(CP_UTF8); }

std::string OwnProgram() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  if (n == 0 || n >= sizeof path) return std::string();
  return std::string(path, n);
}

std::string WriteTempImage(const std::vector<uint8_t>& image, FILE* err) {
  char folder[MAX_PATH];
  char name[MAX_PATH];
  const DWORD n = GetTempPathA(sizeof folder, folder);
  if (n == 0 || n >= sizeof folder || GetTempFileNameA(folder, "lvi", 0, name) == 0) {
    std::fprintf(err, "lorvane-iap: cannot make a temporary file (Windows error %lu)\n",
                 static_cast<unsigned long>(GetLastError()));
    return std::string();
  }
  // The tool takes only images named *.bin: the empty file made above keeps
  // the name reserved until the image is in place.
  const std::string binName = std::string(name) + ".bin";
  HANDLE f = CreateFileA(binName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  DWORD written = 0;
  const bool ok = f != INVALID_HANDLE_VALUE &&
                  WriteFile(f, image.data(), static_cast<DWORD>(image.size()), &written, nullptr) &&
                  written == image.size();
  const bool closed = f != INVALID_HANDLE_VALUE && CloseHandle(f);
  DeleteFileA(name);
  if (!ok || !closed) {
    std::fprintf(err, "lorvane-iap: cannot write the converted image to %s\n", binName.c_str());
    DeleteFileA(binName.c_str());
    return std::string();
  }
  return binName;
}

InterruptGuard::InterruptGuard(void (*onInterrupt)()) : m_previous(nullptr) {
  s_onInterrupt.store(onInterrupt);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

InterruptGuard::~InterruptGuard() {
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  s_onInterrupt.store(nullptr);
}
