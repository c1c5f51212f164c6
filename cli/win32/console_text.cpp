#include "cli/win32/console_text.h"

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <string>

#include "platform/win_types.h"

namespace console_text {
namespace {

constexpr int kStreams = 2;  // standard output (1) and error (2)
constexpr DWORD kPipeBytes = 1 << 16;
// At exit the thread shows what is left; a console that does not take it
// within this time (a hung terminal) must not hold the tool's end.
constexpr DWORD kDrainLimitMs = 2000;

HANDLE s_console = nullptr;
HANDLE s_reader = nullptr;
HANDLE s_thread = nullptr;
int s_saved[kStreams + 1] = {-1, -1, -1};  // the console descriptors, by fd
std::atomic<bool> s_finished{false};

bool IsConsoleHandle(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// The length of the longest start of bytes that ends on a whole UTF-8
// character: the rest waits for the next read.
size_t WholeCharacters(const std::string& bytes) {
  const size_t n = bytes.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    const unsigned char c = static_cast<unsigned char>(bytes[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? n - back : n;
  }
  return n;
}

void Show(const std::string& bytes) {
  if (bytes.empty()) return;
  const int chars = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (chars <= 0) return;
  std::wstring wide(static_cast<size_t>(chars), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &wide[0], chars);
  for (size_t done = 0; done < wide.size();) {
    DWORD wrote = 0;
    if (!WriteConsoleW(s_console, wide.data() + done, static_cast<DWORD>(wide.size() - done), &wrote, nullptr) ||
        wrote == 0) {
      return;
    }
    done += wrote;
  }
}

DWORD WINAPI Pump(LPVOID) {
  std::string pending;
  char piece[4096];
  DWORD got = 0;
  while (ReadFile(s_reader, piece, sizeof piece, &got, nullptr) && got > 0) {
    pending.append(piece, got);
    const size_t whole = WholeCharacters(pending);
    Show(pending.substr(0, whole));
    pending.erase(0, whole);
  }
  Show(pending);  // a character cut short still shows, as U+FFFD
  return 0;
}

}  // namespace

void Route() {
  HANDLE writer = nullptr;
  for (int fd = 1; fd <= kStreams; ++fd) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (!IsConsoleHandle(h)) continue;
    if (writer == nullptr) {
      if (!CreatePipe(&s_reader, &writer, nullptr, kPipeBytes)) return;
    }
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), writer, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      continue;
    }
    const int piped = _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_BINARY | _O_WRONLY);
    if (piped < 0) {
      CloseHandle(copy);
      continue;
    }
    std::fflush(fd == 1 ? stdout : stderr);
    // _dup2 closes the handle the descriptor had: the console is written
    // through the copy kept for the end.
    s_saved[fd] = _dup(fd);
    if (s_console == nullptr) s_console = reinterpret_cast<HANDLE>(_get_osfhandle(s_saved[fd]));
    _dup2(piped, fd);
    _close(piped);
    // Unbuffered as a console stream is, so that output and error keep
    // their order through the one pipe.
    std::setvbuf(fd == 1 ? stdout : stderr, nullptr, _IONBF, 0);
  }
  if (writer == nullptr) return;
  CloseHandle(writer);
  s_thread = CreateThread(nullptr, 0, Pump, nullptr, 0, nullptr);
  if (s_thread == nullptr) {
    s_finished = true;
    for (int fd = 1; fd <= kStreams; ++fd) {
      if (s_saved[fd] >= 0) _dup2(s_saved[fd], fd);
    }
  }
}

void Finish() {
  if (s_thread == nullptr || s_finished.exchange(true)) return;
  std::fflush(stdout);
  std::fflush(stderr);
  // Giving each stream its console back closes the pipe's last writers:
  // the thread shows what is left and ends.
  for (int fd = 1; fd <= kStreams; ++fd) {
    if (s_saved[fd] >= 0) _dup2(s_saved[fd], fd);
  }
  WaitForSingleObject(s_thread, kDrainLimitMs);
}

bool IsConsole(FILE* stream) {
  const int fd = _fileno(stream);
  if (fd >= 1 && fd <= kStreams && s_saved[fd] >= 0) return true;
  return IsConsoleHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

}  // namespace console_text
