// A program run as a child process with its standard output and standard
// error collected apart, for tests of the built tools. Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // kills a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Before Start: the child's standard error goes to fd (a terminal, say),
  // not to a pipe of this object; Err() stays empty.
  void ErrorTo(int fd) { m_errTo = fd; }
  // Before Start: the child runs in dir, so relative names are its own.
  void WorkIn(const std::string& dir) { m_dir = dir; }
  // args without the program; false when it could not be started.
  bool Start(const std::string& program, const std::vector<std::string>& args);
  pid_t Pid() const { return m_pid; }
  // Collects output for up to ms milliseconds.
  void Pump(int ms);
  // Waits up to limitMs for the end, collecting output; the exit code, or -1
  // when a signal ended it or it had to be killed at the bound.
  int Wait(int limitMs);
  bool Killed() const { return m_killed; }
  const std::string& Out() const { return m_out; }
  const std::string& Err() const { return m_err; }

 private:
  pid_t m_pid = -1;
  int m_outFd = -1;
  int m_errFd = -1;
  int m_errTo = -1;
  std::string m_dir;
  bool m_killed = false;
  std::string m_out;
  std::string m_err;
};
