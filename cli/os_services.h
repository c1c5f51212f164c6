// The little the tool needs from the operating system beyond the platform
// layer: its own program, a private temporary file and Ctrl-C. One
// implementation per operating system (cli/posix, cli/win32).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Makes the console show the tool's UTF-8 texts as they are (the Windows
// console would read them in the machine's code page otherwise).
void PrepareConsole();

// Whether stream shows on a terminal or console (where a progress bar that
// redraws its line belongs), even once PrepareConsole has routed it.
bool StreamIsConsole(FILE* stream);

// The tool's settings file (host, port, baud); empty when the system names
// no folder for it.
std::string ConfigFilePath();

// The columns of the terminal that stream is, or 0 when it is none or the
// system does not say.
int TerminalColumns(FILE* stream);

// Whether the user reads Chinese, from the locale (LC_ALL, LC_MESSAGES,
// LANG on POSIX; the user's language on Windows).
bool ChineseLocale();

// What clears a terminal's line from the cursor to its end; empty where
// the console takes no such sequence (lines are padded there).
extern const char kClearToLineEnd[];
// True, once in a tree of processes, when the tool runs as root: the first
// to ask marks its environment, which the units of a fleet inherit, so the
// operator is told once, not once per unit. Windows has no such word to say
// (no dialout group): there it is always false.
bool RootNotToldYet();

// The program of this very process; empty when the system does not say.
std::string OwnProgram();

// Makes room for `more` descriptors beyond those open now, raising this
// process's soft limit up to its hard one when needed. False when even the
// hard limit is too low, with *allowed set to how many more it allows.
// Windows has no such per-process limit: there it always makes room.
bool RoomForDescriptors(size_t more, size_t* allowed);

// The image of a download as read and hashed, in a file that the worker opens
// by Path() and that nothing outlives: on Linux a file with no name on disk,
// reached through its descriptor, so that even a killed tool leaves nothing
// behind; on Windows a temporary *.bin file readable by this user, removed
// when the object goes.
class HeldImage {
 public:
  HeldImage() = default;
  ~HeldImage();
  HeldImage(const HeldImage&) = delete;
  HeldImage& operator=(const HeldImage&) = delete;

  // False after telling err why not.
  bool Hold(const std::vector<uint8_t>& image, FILE* err);
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
  int m_fd = -1;  // the file's descriptor, where the system gives one
  // Windows: the names reserved for the copy (empty files), kept until the
  // copy is gone, so that no other process is given its name meanwhile.
  std::vector<std::string> m_reserved;
};

// While one exists, Ctrl-C (and on POSIX SIGTERM and SIGHUP) calls
// onInterrupt instead of ending the process.
// onInterrupt may run on another thread or in a signal handler: it may only
// store to lock-free atomics.
class InterruptGuard {
 public:
  explicit InterruptGuard(void (*onInterrupt)());
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  void* m_previous;  // what the system called before, restored at the end
};
