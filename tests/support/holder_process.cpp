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
// Descriptor number the child holds the copy under.
constexpr int kHeldFd = 3;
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

HolderProcess::HolderProcess(int fd) {
  m_pid = fork();
  if (m_pid == 0) {
    // dup2 leaves close-on-exec off the copy, so it survives the exec.
    if (fd != kHeldFd && dup2(fd, kHeldFd) < 0) _exit(126);
    if (fd == kHeldFd) fcntl(kHeldFd, F_SETFD, 0);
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
