// The fleet's unit processes, one implementation per operating system
// (cli/posix, cli/win32): start one, watch them all, ask them to stop, kill
// them, and collect each one's end. The scheduler (cli/fleet_scheduler.cpp)
// decides when; this seam only does it. Used from one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/fleet_process.h"

// After the second interrupt, how long the units get to finish their running
// command before they are killed: a worker stops within 10 s, a link that
// is still being opened may take the platform's connect time.
constexpr int kFleetStopLimitS = 30;

class FleetProcesses {
 public:
  // Makes what the units run with. A fleet that dies without its turn to
  // stop them (killed, crashed) takes its units along.
  FleetProcesses();
  ~FleetProcesses();
  FleetProcesses(const FleetProcesses&) = delete;
  FleetProcesses& operator=(const FleetProcesses&) = delete;

  // Starts unit `index` with args (args[0] is the program), in a process
  // group of its own, standard input empty and its standard output and
  // error kept. False, with the sentence in *failure, when it could not be
  // started.
  bool Start(size_t index, const std::vector<std::string>& args, std::string* failure);
  // Units started and not yet collected.
  size_t Running() const;
  // Waits up to waitMs for output or an end, reads what came, and returns
  // the units that have ended since (exited, and both streams closed), by
  // their index.
  std::vector<std::pair<size_t, EndedProcess>> Collect(int waitMs);
  // Asks every running unit once to abort, as a Ctrl-C would.
  void AskToStop();
  // Ends every running unit at once; may be called again.
  void Kill();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};
