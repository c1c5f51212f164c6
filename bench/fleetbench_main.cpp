// lorvane-fleetbench: a fleet download into many simulated units at once,
// every answer late as behind a slow network, beside the same download
// into one unit; with what the fleet's parent process costs in CPU and
// memory (its units not counted). Prints one Markdown table.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/exchange.h"
#include "sim/tcp_server.h"
#include "sim/unit.h"

namespace {
using Clock = std::chrono::steady_clock;

constexpr int kRunLimitMs = 10 * 60 * 1000;
// How often the parent's high-water mark of memory is read while it runs.
constexpr int kSampleMs = 20;

struct Options {
  std::string tool;
  std::vector<int> units = {256};  // one fleet a count, each beside the one-unit fleet
  uint32_t lateMs = 20;
  uint32_t imageBytes = 16 * 1024;
};

struct FleetRun {
  bool ok = false;
  std::string note;  // why not
  double seconds = 0;
  double parentCpuSeconds = 0;
  long parentPeakKiB = 0;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether the process runs another program than this one by now.
bool Execed(pid_t pid) {
  char own[4096];
  char its[4096];
  const ssize_t ownLength = readlink("/proc/self/exe", own, sizeof own);
  const ssize_t itsLength = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), its, sizeof its);
  return itsLength > 0 && (ownLength != itsLength || std::string(own, ownLength) != std::string(its, itsLength));
}

std::string Field(const std::string& text, const std::string& name) {
  const size_t at = text.find(name);
  if (at == std::string::npos) return std::string();
  const size_t end = text.find('\n', at);
  return text.substr(at + name.size(), end - at - name.size());
}

// The process's own user + system seconds (its reaped children are
// counted apart, in later fields), read while it is a zombie.
double OwnCpuSeconds(pid_t pid) {
  const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A folder of the run's files, removed with them at the end.
class Scratch {
 public:
  Scratch() {
    char path[] = "/tmp/lorvane-fleetbench-XXXXXX";
    if (mkdtemp(path) != nullptr) folder_ = path;
  }
  ~Scratch() {
    for (const std::string& file : files_) unlink(file.c_str());
    rmdir(folder_.c_str());
  }
  std::string Path(const std::string& name) {
    files_.push_back(folder_ + "/" + name);
    return files_.back();
  }
  std::string File(const std::string& name, const std::string& text) {
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

 private:
  std::string folder_;
  std::vector<std::string> files_;
};

// One fleet download of image into count units, all at once.
FleetRun RunFleetOnce(const Options& o, int count, const std::vector<uint8_t>& image) {
  FleetRun run;
  std::vector<std::unique_ptr<sim::Unit>> units;
  std::vector<std::unique_ptr<sim::TcpServer>> servers;
  std::string hosts;
  for (int i = 0; i < count; ++i) {
    sim::UnitConfig config;
    config.faults[sim::Fault::kLateAnswer] = sim::Trigger::Always();
    config.faults.lateMs = o.lateMs;
    units.push_back(std::make_unique<sim::Unit>(config));
    servers.push_back(std::make_unique<sim::TcpServer>(*units.back()));
    if (!servers.back()->Start("127.0.0.1", 0, &run.note)) return run;
    hosts += "127.0.0.1:" + std::to_string(servers.back()->Port()) + "\n";
  }
  Scratch scratch;
  const std::string imagePath = scratch.File("fw.bin", std::string(image.begin(), image.end()));
  const std::string hostsPath = scratch.File("hosts.txt", hosts);
  const std::string report = scratch.Path("report.csv");
  const std::string output = scratch.Path("output.txt");
  const std::vector<std::string> args = {o.tool,  "--hosts", hostsPath, "--jobs", std::to_string(count),
                                         "--report", report,  "download", imagePath};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) {
    run.note = "cannot start the tool";
    return run;
  }
  // Waited for without reaping, so that its own CPU time can still be read.
  siginfo_t info{};
  const auto limit = start + std::chrono::milliseconds(kRunLimitMs);
  while (Clock::now() < limit) {
    // Until its exec the child is a copy of this benchmark, simulated units
    // and their flash included: its high-water mark then is not the tool's.
    if (Execed(pid)) {
      const std::string status = ReadAll("/proc/" + std::to_string(pid) + "/status");
      run.parentPeakKiB = std::max(run.parentPeakKiB, std::atol(Field(status, "VmHWM:").c_str()));
    }
    info.si_pid = 0;
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
    usleep(kSampleMs * 1000);
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (info.si_pid != pid) kill(pid, SIGKILL);
  run.parentCpuSeconds = OwnCpuSeconds(pid);
  int status = 0;
  waitpid(pid, &status, 0);
  for (auto& server : servers) server->Stop();
  const std::string csv = ReadAll(report);
  const long completed = std::count(csv.begin(), csv.end(), '\n') - 1;
  size_t holding = 0;
  for (const auto& unit : units) holding += unit->ReadFlash(measure::kImageStart, static_cast<uint32_t>(image.size())) == image;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    run.note = "the fleet ended with exit code " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
               ": " + ReadAll(output).substr(0, 400);
  } else if (completed != count || holding != static_cast<size_t>(count)) {
    run.note = std::to_string(holding) + " of " + std::to_string(count) + " units hold the image";
  } else {
    run.ok = true;
  }
  return run;
}

bool ParseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--tool" && hasValue) {
      o->tool = argv[++i];
    } else if (a == "--units" && hasValue) {
      // "512,2048": one row each.
      o->units.clear();
      std::istringstream list(argv[++i]);
      for (std::string count; std::getline(list, count, ',');) o->units.push_back(std::max(1, std::atoi(count.c_str())));
      if (o->units.empty()) return false;
    } else if (a == "--late-ms" && hasValue) {
      o->lateMs = static_cast<uint32_t>(std::atoi(argv[++i]));
    } else if (a == "--image-bytes" && hasValue) {
      o->imageBytes = static_cast<uint32_t>(std::max(1, std::atoi(argv[++i])));
    } else {
      std::fprintf(stderr,
                   "usage: lorvane-fleetbench [--tool PATH] [--units N[,N...]] [--late-ms N] [--image-bytes N]\n");
      return false;
    }
  }
  return true;
}

void PrintRow(int count, const FleetRun& r, const FleetRun& one) {
  if (!r.ok) {
    std::printf("| %d | failed: %s |||||\n", count, r.note.c_str());
    return;
  }
  std::printf("| %d | %.2f | %.2f | %.2f | %.1f |\n", count, r.seconds, r.seconds / one.seconds, r.parentCpuSeconds,
              r.parentPeakKiB / 1024.0);
  std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
  Options o;
  o.tool = LORVANE_IAP_PROGRAM;
  if (!ParseArgs(argc, argv, &o)) return 2;
  const std::vector<uint8_t> image = measure::MakeImage(o.imageBytes, o.imageBytes);
  // Each simulated unit holds a listening socket and a connection here.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  std::printf("Fleets of simulated units on loopback, every answer %u ms late, %u-byte image, --jobs equal to the "
              "units; target: at most 1.3 times one unit's time.\n\n",
              o.lateMs, o.imageBytes);
  std::printf("| units | fleet s | / one unit | parent CPU s | parent peak RSS MiB |\n|---|---|---|---|---|\n");
  const FleetRun one = RunFleetOnce(o, 1, image);
  PrintRow(1, one, one);
  if (!one.ok) return 1;
  bool met = true;
  for (const int count : o.units) {
    const FleetRun all = RunFleetOnce(o, count, image);
    PrintRow(count, all, one);
    met = met && all.ok && all.seconds <= 1.3 * one.seconds;
  }
  return met ? 0 : 1;
}
