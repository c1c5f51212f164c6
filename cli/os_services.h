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

// The program of this very process; empty when the system does not say.
std::string OwnProgram();

// Writes image into a new temporary file readable by this user alone, named
// *.bin, and returns its name; on failure says why on err and returns "".
std::string WriteTempImage(const std::vector<uint8_t>& image, FILE* err);

// While one exists, Ctrl-C calls onInterrupt instead of ending the process.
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
