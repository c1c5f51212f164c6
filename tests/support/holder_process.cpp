#include "support/holder_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace testsupport {
namespace {
// The child holds its copies from this descriptor number on; they are
// first moved above kParkedFd so that no copy lands on another's original.
constexpr int kHeldFd = 3;
constexpr int kParkedFd = 200;
// The child lives at most this long should the fixture never reap it.
constexpr const char* kLifetimeSeconds = "120";
constexpr int kStartLimitMs = 5000;

std::string CommandOf(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}
}  // namespace

HolderProcess::HolderProcess(const std::vector<int>& fds) {
  m_pid = fork();
  if (m_pid == 0) {
    std::vector<int> parked;
    for (int fd : fds) parked.push_back(fcntl(fd, F_DUPFD_CLOEXEC, kParkedFd));
    // dup2 leaves close-on-exec off each copy, so they survive the exec.
    for (size_t i = 0; i < parked.size(); ++i) {
      if (parked[i] < 0 || dup2(parked[i], kHeldFd + static_cast<int>(i)) < 0) _exit(126);
    }
    execlp("sleep", "sleep", kLifetimeSeconds, static_cast<char*>(nullptr));
    _exit(127);
  }
  if (m_pid < 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartLimitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (CommandOf(m_pid) == "sleep") {
      m_ready = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

HolderProcess::~HolderProcess() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGKILL);
  waitpid(m_pid, nullptr, 0);
}

}  // namespace testsupport
