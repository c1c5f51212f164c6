#include "cli/os_services.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<void (*)()> s_onInterrupt{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free, "read from a signal handler");

extern "C" void OnInterruptSignal(int) {
  if (auto call = s_onInterrupt.load()) call();
}
}  // namespace

void PrepareConsole() {}  // terminals take UTF-8 as it is

std::string OwnProgram() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  return std::string(path, static_cast<size_t>(n));
}

std::string WriteTempImage(const std::vector<uint8_t>& image, FILE* err) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/lorvane-image-XXXXXX.bin";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemps(name.data(), 4);
  if (fd < 0) {
    std::fprintf(err, "lorvane-iap: cannot make a temporary file in %s: %s\n", pattern.c_str(), std::strerror(errno));
    return std::string();
  }
  size_t done = 0;
  while (done < image.size()) {
    const ssize_t n = write(fd, image.data() + done, image.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool ok = done == image.size() && close(fd) == 0;
  if (!ok) {
    if (done != image.size()) close(fd);
    std::fprintf(err, "lorvane-iap: cannot write the converted image to %s\n", name.data());
    unlink(name.data());
    return std::string();
  }
  return name.data();
}

using SignalAction = struct sigaction;

InterruptGuard::InterruptGuard(void (*onInterrupt)()) : m_previous(new SignalAction{}) {
  s_onInterrupt.store(onInterrupt);
  struct sigaction action {};
  action.sa_handler = OnInterruptSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, static_cast<SignalAction*>(m_previous));
}

InterruptGuard::~InterruptGuard() {
  auto* previous = static_cast<SignalAction*>(m_previous);
  sigaction(SIGINT, previous, nullptr);
  s_onInterrupt.store(nullptr);
  delete previous;
}
