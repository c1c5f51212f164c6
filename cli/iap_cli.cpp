#include "cli/iap_cli.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "app/download_control.h"
#include "app/globals.h"
#include "app/single_commands.h"
#include "cli/cli_link.h"
#include "cli/cli_options.h"
#include "cli/terminal_view.h"
#include "protocol/download_thread.h"

namespace {

constexpr const char* kTextDownloading = "下载中...";
constexpr const char* kTextAborted = "已终止...";
constexpr const char* kTextUnsupportedType = "暂不支持该文件类型";
constexpr const char* kImageSuffix = ".bin";
// How often the main thread looks for Ctrl-C while the worker runs.
constexpr DWORD kWorkerPollMs = 50;

std::atomic<bool> s_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read and written from a signal handler");

extern "C" void OnInterrupt(int) {
  // Exactly what the window's abort button does to the worker.
  g_bRunning.store(0);
  s_interrupted.store(true);
}

// Ctrl-C aborts the download instead of killing the process, for as long
// as a download runs.
class InterruptGuard {
 public:
  InterruptGuard() {
    s_interrupted.store(false);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &m_previous);
  }
  ~InterruptGuard() { sigaction(SIGINT, &m_previous, nullptr); }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  struct sigaction m_previous {};
};

// The window's file choice: the same ".bin" rule, plus the checks that the
// window leaves to the download (readable, not too large). Returns the size,
// or -1 after telling the user why not.
int32_t ChooseImage(const std::string& path, TerminalView* view, FILE* err) {
  const size_t n = std::strlen(kImageSuffix);
  if (path.size() < n || path.compare(path.size() - n, n, kImageSuffix) != 0) {
    view->ShowStatus(kTextUnsupportedType);
    std::fprintf(err, "lorvane-iap: %s: the image must be a raw image whose name ends in .bin\n", path.c_str());
    return -1;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    std::fprintf(err, "lorvane-iap: cannot use image %s: %s\n", path.c_str(), std::strerror(errno));
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    std::fprintf(err, "lorvane-iap: cannot use image %s: not a regular file\n", path.c_str());
    return -1;
  }
  if (access(path.c_str(), R_OK) != 0) {
    std::fprintf(err, "lorvane-iap: cannot read image %s: %s\n", path.c_str(), std::strerror(errno));
    return -1;
  }
  if (st.st_size > static_cast<off_t>(kMaxImageSize)) {
    view->ShowStatus(kTextImageTooLarge);
    std::fprintf(err, "lorvane-iap: %s has %lld bytes; the bootloader takes at most %u\n", path.c_str(),
                 static_cast<long long>(st.st_size), static_cast<unsigned>(kMaxImageSize));
    return -1;
  }
  return static_cast<int32_t>(st.st_size);
}

int RunDownload(const std::string& path, int32_t size, TerminalView* view, FILE* err) {
  g_strFilePath = path;
  g_nFileSize.store(size);
  g_bFileSelected.store(1);
  theFlow.m_nStartAddr = kImageStartAddr;
  theFlow.m_nImageSize = static_cast<DWORD>(size);

  InterruptGuard guard;
  const WorkerStart start = StartDownloadWorker(view);
  if (start != WorkerStart::kStarted) {
    std::fprintf(err, "lorvane-iap: %s\n",
                 start == WorkerStart::kBusy ? "a download is still running" : "cannot start the download thread");
    return kExitNotConfirmed;
  }
  view->ShowStatus(kTextDownloading);
  bool abortShown = false;
  bool ended = false;
  while (!ended) {
    ended = WaitForWorker(kWorkerPollMs);
    if (s_interrupted.load() && !abortShown) {
      view->ShowStatus(kTextAborted);
      abortShown = true;
    }
  }
  view->FinishBar();
  if (view->LastStatus() == kTextDownloadComplete) return kExitOk;
  return s_interrupted.load() ? kExitInterrupted : kExitNotConfirmed;
}

int RunSingle(const CliOptions& o, TerminalView* view, FILE* out) {
  const char* text = kTextCheckConnection;
  const char* success = nullptr;
  std::string content;
  switch (o.command) {
    case CliCommand::kEnter:
      text = RunEnterIap();
      success = kTextEnterIapDone;
      break;
    case CliCommand::kExit:
      text = RunExitIap();
      success = kTextExitIapDone;
      break;
    case CliCommand::kRead:
      text = RunReadFlash(o.address, o.count, &content);
      success = kTextReadFlashDone;
      break;
    case CliCommand::kWrite:
      text = RunWriteFlash(o.address, o.hexText.c_str(), nullptr);
      success = kTextWriteFlashDone;
      break;
    default:
      break;
  }
  view->ShowStatus(text);
  const bool ok = success != nullptr && std::strcmp(text, success) == 0;
  if (ok && o.command == CliCommand::kRead) {
    std::fprintf(out, "%s\n", content.c_str());
    std::fflush(out);
  }
  return ok ? kExitOk : kExitNotConfirmed;
}

}  // namespace

int RunIapCli(int argc, char** argv, FILE* out, FILE* err) {
  CliOptions options;
  std::string error;
  if (!ParseCliOptions(argc, argv, &options, &error)) {
    std::fprintf(err, "lorvane-iap: %s\nTry 'lorvane-iap --help'.\n", error.c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(CliUsage(), out);
    return kExitOk;
  }
  TerminalView view(out, err, isatty(fileno(err)) == 1);
  int32_t imageSize = 0;
  if (options.command == CliCommand::kDownload) {
    imageSize = ChooseImage(options.image, &view, err);
    if (imageSize < 0) return kExitUsage;
  }
  if (!OpenCliLink(options, &view, err)) return kExitLinkFailed;
  const int code = options.command == CliCommand::kDownload ? RunDownload(options.image, imageSize, &view, err)
                                                            : RunSingle(options, &view, out);
  CloseCliLink(&view);
  return code;
}
