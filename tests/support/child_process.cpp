/*
 * Spawns a program with its output streams on pipes and gathers what it writes until it ends.
 * Start leaves the read ends in m_outFd and m_errFd; Pump polls them and ReadAvailable appends to
 * m_out and m_err. Wait alternates a non-blocking waitpid with short Pump calls, so a child that
 * writes more than a pipe holds does not block forever.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;

void ReadAvailable(int* fd, std::string* into) {
  char buffer[4096];
  const ssize_t n = read(*fd, buffer, sizeof buffer);
  if (n > 0) {
    into->append(buffer, static_cast<size_t>(n));
  } else if (n == 0) {
    // A read of 0 means no write end is left; -1 marks the stream as ended for Pump and the
    // destructor.
    close(*fd);
    *fd = -1;
  }
}
}  // namespace

ChildProcess::~ChildProcess() {
  if (m_pid > 0) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  if (m_outFd >= 0) close(m_outFd);
  if (m_errFd >= 0) close(m_errFd);
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args) {
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, m_errTo >= 0 ? m_errTo : err[1], 2);
  if (!m_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, m_dir.c_str());
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const bool started = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must go, or the pipes would not report end of stream after the child
  // exits.
  close(out[1]);
  close(err[1]);
  m_outFd = out[0];
  m_errFd = err[0];
  if (m_errTo >= 0) {
    close(m_errFd);
    m_errFd = -1;
  }
  if (!started) m_pid = -1;
  return started;
}

void ChildProcess::Pump(int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (m_outFd >= 0 || m_errFd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    pollfd fds[2] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
    // Any event leads to a read: a hang-up can come without POLLIN, and only a read of 0 closes
    // the stream.
    if (m_outFd >= 0 && fds[0].revents != 0) ReadAvailable(&m_outFd, &m_out);
    if (m_errFd >= 0 && fds[1].revents != 0) ReadAvailable(&m_errFd, &m_err);
  }
  // Both streams ended: nothing more to collect before the end.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Keeps Wait from spinning on waitpid when the child has closed both streams but still runs;
  // Pump(20) then sleeps at most 10 ms.
  if (left > 0) usleep(static_cast<useconds_t>(std::min<long long>(left, 10)) * 1000);
}

int ChildProcess::Wait(int limitMs) {
  if (m_pid <= 0) return -1;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  int status = 0;
  while (waitpid(m_pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, &status, 0);
      m_killed = true;
      break;
    }
    Pump(20);
  }
  // The child is reaped and its pid may be reused, so the destructor must not signal it.
  m_pid = -1;
  // What the child wrote just before it ended.
  Pump(m_outFd >= 0 || m_errFd >= 0 ? 1000 : 0);
  return !m_killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
