// The fleet's processes on POSIX: forked into process groups of their own,
// their output read through pipes, an interrupt passed on as SIGINT.
#include "cli/fleet_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {
using Clock = std::chrono::steady_clock;

struct UnitRun {
  size_t index = 0;
  pid_t pid = -1;
  int out = -1;
  int err = -1;
  std::string outText;
  std::string errText;
  bool reaped = false;
  int status = 0;
  Clock::time_point start;
};

// Reads what is there; closes the descriptor at its end.
void Drain(int* fd, std::string* text) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(*fd, buffer, sizeof buffer);
    if (n > 0) {
      KeepUnitOutput(text, buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    close(*fd);
    *fd = -1;
    return;
  }
}

// Starts one unit in a process group of its own, so that a Ctrl-C on the
// terminal reaches only the fleet, which passes exactly one on. A fleet
// that dies without its turn to stop them (SIGKILL, a crash) takes its
// units along: a unit written on by nobody's orders is worse than one
// stopped. The death signal follows the thread that forks, which is the
// one that runs the fleet to its end.
bool StartUnit(const std::string& program, const std::vector<std::string>& args, UnitRun* r) {
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) return false;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return false;
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the line above took effect.
    if (getppid() != parent) _exit(127);
    const int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) dup2(devNull, STDIN_FILENO);
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    // Only the standard streams go on, whatever whoever started the fleet
    // left open without close-on-exec.
    close_range(3, ~0U, 0);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  if (pid < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return false;
  }
  setpgid(pid, pid);  // also here, so that no signal can come before the child set it
  fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
  fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
  r->pid = pid;
  r->out = outPipe[0];
  r->err = errPipe[0];
  r->start = Clock::now();
  return true;
}

EndedProcess Ended(const UnitRun& r) {
  EndedProcess ended;
  ended.seconds = std::chrono::duration<double>(Clock::now() - r.start).count();
  if (WIFEXITED(r.status)) {
    ended.exitCode = WEXITSTATUS(r.status);
  } else if (WIFSIGNALED(r.status)) {
    ended.signal = WTERMSIG(r.status);
    ended.endedBy = "signal " + std::to_string(ended.signal);
  }
  ended.outText = r.outText;
  ended.errText = r.errText;
  return ended;
}

// Waits up to waitMs for output of any running unit and reads it.
void Watch(std::vector<UnitRun>* running, int waitMs) {
  std::vector<pollfd> fds;
  for (UnitRun& r : *running) {
    if (r.out >= 0) fds.push_back({r.out, POLLIN, 0});
    if (r.err >= 0) fds.push_back({r.err, POLLIN, 0});
  }
  if (!fds.empty()) {
    poll(fds.data(), fds.size(), waitMs);
  } else {
    usleep(static_cast<useconds_t>(waitMs) * 1000);
  }
  for (UnitRun& r : *running) {
    if (r.out >= 0) Drain(&r.out, &r.outText);
    if (r.err >= 0) Drain(&r.err, &r.errText);
    if (!r.reaped && waitpid(r.pid, &r.status, WNOHANG) == r.pid) r.reaped = true;
  }
}
}  // namespace

struct FleetProcesses::State {
  std::vector<UnitRun> running;
};

FleetProcesses::FleetProcesses() : m_state(std::make_unique<State>()) {}

FleetProcesses::~FleetProcesses() = default;

bool FleetProcesses::Start(size_t index, const std::vector<std::string>& args, std::string* failure) {
  UnitRun r;
  r.index = index;
  if (!StartUnit(args[0], args, &r)) {
    *failure = "the unit's process could not be started";
    return false;
  }
  m_state->running.push_back(std::move(r));
  return true;
}

size_t FleetProcesses::Running() const { return m_state->running.size(); }

std::vector<std::pair<size_t, EndedProcess>> FleetProcesses::Collect(int waitMs) {
  std::vector<std::pair<size_t, EndedProcess>> ended;
  std::vector<UnitRun>& running = m_state->running;
  Watch(&running, waitMs);
  for (size_t i = 0; i < running.size();) {
    const UnitRun& r = running[i];
    if (!r.reaped || r.out >= 0 || r.err >= 0) {
      ++i;
      continue;
    }
    ended.emplace_back(r.index, Ended(r));
    running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return ended;
}

void FleetProcesses::AskToStop() {
  for (const UnitRun& r : m_state->running) kill(r.pid, SIGINT);
}

void FleetProcesses::Kill() {
  for (const UnitRun& r : m_state->running) kill(r.pid, SIGKILL);
}
