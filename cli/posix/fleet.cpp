// The fleet's processes: start, watch, collect, and pass an interrupt on.
#include "cli/fleet.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "cli/fleet_process.h"
#include "cli/os_services.h"

namespace {
using Clock = std::chrono::steady_clock;

// How long one round of the watch loop waits for output.
constexpr int kPollMs = 50;
// After an interrupt, how long the units get to finish their running
// command before they are killed: a worker stops within 10 s, a link that
// is still being opened may take the platform's connect time.
constexpr auto kStopLimit = std::chrono::seconds(30);

std::atomic<bool> s_stopAsked{false};
static_assert(std::atomic<bool>::is_always_lock_free, "written from a signal handler");

// Ctrl-C, a service manager's stop and a closed terminal: the units are
// in process groups of their own and would otherwise run on unattended.
void OnStop() { s_stopAsked.store(true); }

struct Running {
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
bool Start(const std::string& program, const std::vector<std::string>& args, Running* r) {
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

UnitResult Collect(const FleetUnit& unit, const Running& r, const std::string& imageSha256) {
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
  return EndedUnitResult(unit, ended, imageSha256);
}

// Waits up to kPollMs for output of any running unit and reads it.
void Watch(std::vector<Running>* running) {
  std::vector<pollfd> fds;
  for (Running& r : *running) {
    if (r.out >= 0) fds.push_back({r.out, POLLIN, 0});
    if (r.err >= 0) fds.push_back({r.err, POLLIN, 0});
  }
  if (!fds.empty()) {
    poll(fds.data(), fds.size(), kPollMs);
  } else {
    usleep(kPollMs * 1000);
  }
  for (Running& r : *running) {
    if (r.out >= 0) Drain(&r.out, &r.outText);
    if (r.err >= 0) Drain(&r.err, &r.errText);
    if (!r.reaped && waitpid(r.pid, &r.status, WNOHANG) == r.pid) r.reaped = true;
  }
}
}  // namespace

std::vector<UnitResult> RunFleet(const FleetPlan& plan,
                                 const std::function<void(const UnitResult&, size_t, size_t)>& onDone,
                                 bool* interrupted) {
  std::vector<UnitResult> results(plan.units.size());
  for (size_t i = 0; i < plan.units.size(); ++i) results[i].unit = plan.units[i];
  const size_t jobs = plan.jobs < 1 ? 1 : static_cast<size_t>(plan.jobs);
  s_stopAsked.store(false);
  InterruptGuard signals(OnStop);
  std::vector<Running> running;
  size_t next = 0;
  size_t ended = 0;
  bool stopping = false;
  Clock::time_point stopDeadline;
  while (next < plan.units.size() || !running.empty()) {
    if (!stopping && s_stopAsked.load()) {
      stopping = true;
      stopDeadline = Clock::now() + kStopLimit;
      for (const Running& r : running) kill(r.pid, SIGINT);
    }
    if (stopping && Clock::now() > stopDeadline) {
      for (const Running& r : running) kill(r.pid, SIGKILL);
    }
    while (!stopping && running.size() < jobs && next < plan.units.size()) {
      Running r;
      r.index = next;
      if (Start(plan.program, UnitArgs(plan, plan.units[next]), &r)) {
        running.push_back(std::move(r));
      } else {
        results[next].state = UnitState::kFailed;
        results[next].outcome = "the unit's process could not be started";
        onDone(results[next], ++ended, plan.units.size());
      }
      ++next;
    }
    if (stopping && next < plan.units.size()) next = plan.units.size();  // the rest stay "not started"
    Watch(&running);
    for (size_t i = 0; i < running.size();) {
      const Running& r = running[i];
      if (!r.reaped || r.out >= 0 || r.err >= 0) {
        ++i;
        continue;
      }
      results[r.index] = Collect(plan.units[r.index], r, plan.imageSha256);
      onDone(results[r.index], ++ended, plan.units.size());
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  for (UnitResult& r : results) {
    if (r.state == UnitState::kNotStarted) r.outcome = "not started: the fleet was interrupted";
  }
  if (interrupted != nullptr) *interrupted = stopping;
  return results;
}
