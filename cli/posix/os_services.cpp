#include "cli/os_services.h"

#include <dirent.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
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

bool StreamIsConsole(FILE* stream) { return isatty(fileno(stream)) == 1; }

std::string ConfigFilePath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/lorvane/lorvane.conf";
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::string();
  return std::string(home) + "/.config/lorvane/lorvane.conf";
}

int TerminalColumns(FILE* stream) {
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool ChineseLocale() {
  // The first of these that is set decides, as for the C library's messages.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return std::strncmp(value, "zh", 2) == 0;
  }
  return false;
}

const char kClearToLineEnd[] = "\x1b[K";

bool RootNotToldYet() {
  static const char kToldMark[] = "LORVANE_ROOT_TOLD";
  if (geteuid() != 0 || std::getenv(kToldMark) != nullptr) return false;
  setenv(kToldMark, "1", 1);
  return true;
}

std::string OwnProgram() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  return std::string(path, static_cast<size_t>(n));
}

namespace {
// The descriptors open now, counted in the kernel's list of them (the
// count includes the one that reads the list, which is closed again).
size_t OpenDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  size_t count = 0;
  while (const dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
  closedir(dir);
  return count > 0 ? count - 1 : 0;
}
}  // namespace

bool RoomForDescriptors(size_t more, size_t* allowed) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return true;  // nothing known: let the starts tell
  const rlim_t open = OpenDescriptors();
  if (limit.rlim_cur == RLIM_INFINITY || open + more <= limit.rlim_cur) return true;
  if (limit.rlim_max == RLIM_INFINITY || open + more <= limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return true;
  }
  const rlim_t reach = limit.rlim_max == RLIM_INFINITY ? limit.rlim_cur : limit.rlim_max;
  *allowed = reach > open ? static_cast<size_t>(reach - open) : 0;
  return false;
}

HeldImage::~HeldImage() {
  if (m_fd >= 0) close(m_fd);
}

bool HeldImage::Hold(const std::vector<uint8_t>& image, FILE* err) {
  m_fd = memfd_create("lorvane-image", MFD_CLOEXEC);
  if (m_fd < 0) {
    std::fprintf(err, "lorvane-iap: cannot hold the image for the download: %s\n", std::strerror(errno));
    return false;
  }
  size_t done = 0;
  while (done < image.size()) {
    const ssize_t n = write(m_fd, image.data() + done, image.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done != image.size()) {
    std::fprintf(err, "lorvane-iap: cannot hold the image for the download: %s\n", std::strerror(errno));
    return false;
  }
  m_path = "/proc/self/fd/" + std::to_string(m_fd);
  return true;
}

using SignalAction = struct sigaction;

// The signals that end a download as Ctrl-C does: a service manager's stop
// and a closed terminal should leave the unit as cleanly as an operator.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

InterruptGuard::InterruptGuard(void (*onInterrupt)()) : m_previous(new SignalAction[kStopSignalCount]{}) {
  s_onInterrupt.store(onInterrupt);
  struct sigaction action {};
  action.sa_handler = OnInterruptSignal;
  sigemptyset(&action.sa_mask);
  auto* previous = static_cast<SignalAction*>(m_previous);
  for (size_t i = 0; i < kStopSignalCount; ++i) sigaction(kStopSignals[i], &action, &previous[i]);
}

InterruptGuard::~InterruptGuard() {
  auto* previous = static_cast<SignalAction*>(m_previous);
  for (size_t i = 0; i < kStopSignalCount; ++i) sigaction(kStopSignals[i], &previous[i], nullptr);
  s_onInterrupt.store(nullptr);
  delete[] previous;
}
