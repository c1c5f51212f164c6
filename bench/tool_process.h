// Runs the command-line tool as a child process with a time bound and
// collects what it said and what it cost (the kernel's accounting for that
// process alone, so the simulated unit in this process is not counted).
#pragma once

#include <string>
#include <vector>

namespace measure {

struct ToolRun {
  bool started = false;
  bool killed = false;     // still running at the bound: stopped with SIGKILL
  int exitCode = -1;       // when it exited by itself
  int signal = 0;          // when a signal ended it
  double wallSeconds = 0;
  double cpuSeconds = 0;   // user + system
  long peakRssKiB = 0;
  std::string output;      // standard output and standard error, interleaved
  std::string error;       // why it could not be started
};

ToolRun RunTool(const std::string& program, const std::vector<std::string>& args, int limitMs);

// The lines of the output with leading and trailing blanks removed, and the
// last of them that equals one of the texts given (or, for a text ending in
// '*', begins with the rest of it); "" when none does.
std::string LastTextOf(const std::string& output, const std::vector<std::string>& texts);

}  // namespace measure
