/*
 * Plays a serial device on the master side of a pseudo-terminal and maps port numbers to paths
 * through a temporary folder. The master is non-blocking: Send, Receive and Drain try the transfer
 * first and go to WaitMaster only when nothing moved, until their deadline ends. ScopedPortMap
 * changes the process environment, and its destructor undoes that before removing the folder.
 */
#include "support/pty_pair.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace testsupport {
namespace {
using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A negative value would make poll wait without limit.
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for the master to become ready; a master without a slave reports
// POLLHUP at once, so that case is paced instead of spun.
bool WaitMaster(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  // Callers ignore the result: after a timeout, an error or a hang-up alike they retry the
  // transfer and look at their own deadline.
  if (poll(&p, 1, ms) <= 0) return false;
  if ((p.revents & events) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms < 5 ? ms : 5));
    return false;
  }
  return true;
}
}  // namespace

PtyPair::PtyPair(Setup setup) : m_fresh(setup == Setup::kFresh) {
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
  m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
    m_error = std::string("posix_openpt: ") + std::strerror(errno);
    return;
  }
  char name[128];
  if (ptsname_r(m_master, name, sizeof name) != 0) {
    m_error = std::string("ptsname_r: ") + std::strerror(errno);
    return;
  }
  m_slavePath = name;
  // Settings made through the master land on the slave, so a fresh pair
  // must not make any.
  if (m_fresh) {
    // Even a fresh pair needs a non-blocking master, since the transfer loops count on read and
    // write returning at once. This is a flag of the descriptor, not a terminal setting.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    return;
  }
  m_slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m_slave < 0) {
    m_error = std::string("open ") + name + ": " + std::strerror(errno);
    return;
  }
  // The device side moves bytes unchanged and never blocks the test.
  termios t{};
  tcgetattr(m_master, &t);
  // In the default line mode the terminal would echo the device's bytes back to it, hold input
  // until a line ends and translate line ends.
  cfmakeraw(&t);
  tcsetattr(m_master, TCSANOW, &t);
  fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair() {
  if (m_slave >= 0) close(m_slave);
  CloseMaster();
}

void PtyPair::CloseMaster() {
  if (m_master >= 0) close(m_master);
  // The reset to -1 keeps the destructor from closing the same number again after a test has hung
  // up.
  m_master = -1;
}

bool PtyPair::Send(const void* data, size_t count, int timeoutMs) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t sent = 0;
  while (sent < count) {
    // The terminal's buffer is finite, so a write may take only part of the data. When the tool
    // does not read, the loop ends at the deadline with false, though earlier bytes have gone out.
    ssize_t n = write(m_master, bytes + sent, count - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (MsLeft(deadline) == 0) return false;
    WaitMaster(m_master, POLLOUT, MsLeft(deadline));
  }
  return true;
}

std::vector<uint8_t> PtyPair::Receive(size_t count, int timeoutMs) {
  std::vector<uint8_t> got(count);
  size_t have = 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (have < count) {
    // Read errors count as nothing yet, so a slave that is closed for a while and opened again
    // does not end the wait.
    ssize_t n = read(m_master, got.data() + have, count - have);
    if (n > 0) {
      have += static_cast<size_t>(n);
      continue;
    }
    if (MsLeft(deadline) == 0) break;
    WaitMaster(m_master, POLLIN, MsLeft(deadline));
  }
  got.resize(have);
  return got;
}

std::vector<uint8_t> PtyPair::Drain(int quietMs, int timeoutMs) {
  std::vector<uint8_t> got;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Clock::time_point quietEnd = Clock::now() + std::chrono::milliseconds(quietMs);
  uint8_t piece[4096];
  // Each piece that arrives restarts the quiet period, while the overall deadline stays fixed.
  // With quietMs 100 and timeoutMs 2000, bytes at 0 ms and 60 ms end the call at about 160 ms;
  // with no bytes it returns empty after about 100 ms.
  while (MsLeft(deadline) > 0 && MsLeft(quietEnd) > 0) {
    ssize_t n = read(m_master, piece, sizeof piece);
    if (n > 0) {
      got.insert(got.end(), piece, piece + n);
      quietEnd = Clock::now() + std::chrono::milliseconds(quietMs);
      continue;
    }
    int wait = MsLeft(quietEnd) < MsLeft(deadline) ? MsLeft(quietEnd) : MsLeft(deadline);
    WaitMaster(m_master, POLLIN, wait);
  }
  return got;
}

ScopedPortMap::ScopedPortMap() {
  char pattern[] = "/tmp/lorvane-ports-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  m_dir = pattern;
  const char* previous = getenv("LORVANE_PORTS");
  m_hadPrevious = previous != nullptr;
  // Copied now, because the setenv below may invalidate the pointer from getenv.
  if (m_hadPrevious) m_previous = previous;
  setenv("LORVANE_PORTS", m_dir.c_str(), 1);
}

ScopedPortMap::~ScopedPortMap() {
  if (m_hadPrevious) {
    setenv("LORVANE_PORTS", m_previous.c_str(), 1);
  } else {
    unsetenv("LORVANE_PORTS");
  }
  if (m_dir.empty()) return;
  if (DIR* dir = opendir(m_dir.c_str())) {
    // rmdir needs an empty folder. unlink removes the links themselves and leaves their targets
    // alone.
    while (dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      unlink((m_dir + "/" + entry->d_name).c_str());
    }
    closedir(dir);
  }
  rmdir(m_dir.c_str());
}

bool ScopedPortMap::Link(int port, const std::string& target) {
  const std::string link = m_dir + "/com" + std::to_string(port);
  // symlink fails on an existing name, so the old link goes first. Port 3 becomes the entry com3,
  // and the target need not exist yet.
  unlink(link.c_str());
  return symlink(target.c_str(), link.c_str()) == 0;
}

std::string ScopedPortMap::MakeFile(const std::string& name) {
  const std::string path = m_dir + "/" + name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::string();
  close(fd);
  return path;
}

}  // namespace testsupport
