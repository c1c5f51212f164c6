#include "bench/tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>

namespace measure {

namespace {
using Clock = std::chrono::steady_clock;
// A tool that closed its output is given this long to be gone.
constexpr int kReapMs = 2000;

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// Reads what is there; false at the end of the output.
bool Collect(int fd, std::string* out) {
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) out->append(buf, static_cast<size_t>(n));
  return n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN));
}
}  // namespace

ToolRun RunTool(const std::string& program, const std::vector<std::string>& args, int limitMs) {
  ToolRun run;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    run.error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return run;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    run.error = std::string("cannot start a process: ") + std::strerror(errno);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return run;
  }
  if (pid == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::dup2(pipeFds[1], STDERR_FILENO);
    ::execv(program.c_str(), argv.data());
    const char failed[] = "cannot run the tool\n";
    (void)!::write(STDERR_FILENO, failed, sizeof failed - 1);
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  run.started = true;

  // The output ends when the tool does (or when something it started keeps
  // the pipe open: the bound still holds).
  const auto deadline = start + std::chrono::milliseconds(limitMs);
  bool open = true;
  while (open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{pipeFds[0], POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r > 0) open = Collect(pipeFds[0], &run.output);
  }
  // The output ends as the tool exits: that is when the run ended for its user.
  const auto ended = Clock::now();
  int status = 0;
  rusage usage{};
  pid_t done = 0;
  if (!open) {
    done = ::wait4(pid, &status, WNOHANG, &usage);
    while (done == 0 && Clock::now() < ended + std::chrono::milliseconds(kReapMs)) {
      ::usleep(1000);
      done = ::wait4(pid, &status, WNOHANG, &usage);
    }
  }
  if (done == 0) {
    run.killed = true;
    ::kill(pid, SIGKILL);
    done = ::wait4(pid, &status, 0, &usage);
  }
  run.wallSeconds = std::chrono::duration<double>(ended - start).count();
  ::close(pipeFds[0]);
  if (done == pid) {
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    run.peakRssKiB = usage.ru_maxrss;
  }
  return run;
}

std::string LastTextOf(const std::string& output, const std::vector<std::string>& texts) {
  std::istringstream lines(output);
  std::string line;
  std::string last;
  while (std::getline(lines, line)) {
    const size_t first = line.find_first_not_of(" \t\r");
    const size_t end = line.find_last_not_of(" \t\r");
    if (first == std::string::npos) continue;
    const std::string trimmed = line.substr(first, end - first + 1);
    for (const std::string& t : texts) {
      // A text ending in '*' stands for every line that begins with the rest.
      const bool prefix = !t.empty() && t.back() == '*';
      if (prefix ? trimmed.compare(0, t.size() - 1, t, 0, t.size() - 1) == 0 : trimmed == t) last = trimmed;
    }
  }
  return last;
}

}  // namespace measure

