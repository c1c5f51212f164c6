// Another program holding a file open without any lock, as a modem manager
// probing a new adapter does: a child running `sleep` with copies of
// descriptors. Killed and reaped when the fixture ends.
#pragma once

#include <sys/types.h>

#include <vector>

namespace testsupport {

class HolderProcess {
 public:
  // The child keeps a copy of each descriptor; the caller may close its own at once.
  explicit HolderProcess(const std::vector<int>& fds);
  ~HolderProcess();
  HolderProcess(const HolderProcess&) = delete;
  HolderProcess& operator=(const HolderProcess&) = delete;

  // True once the child runs `sleep` holding the copies.
  bool Ok() const { return m_ready; }
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  bool m_ready = false;
};

}  // namespace testsupport
