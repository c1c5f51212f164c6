// The operator's own terminal is never taken as a port: not the controlling
// terminal, not a standard stream, whatever path or port-map entry names it.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/serial.h"
#include "support/child_process.h"
#include "support/scratch_dir.h"

namespace {

enum class Tie { kStdin, kStdout, kStderr, kControlling, kNone };
enum class Reach { kDevicePath, kProcFd, kPortMap };

struct OpenRow {
  const char* name;
  Tie tie;
  Reach reach;
  bool refused;
};

const OpenRow kOpenRows[] = {
    {"StdinByItsPath", Tie::kStdin, Reach::kDevicePath, true},
    {"StdinThroughProc", Tie::kStdin, Reach::kProcFd, true},
    {"StdinThroughThePortMap", Tie::kStdin, Reach::kPortMap, true},
    {"StdoutByItsPath", Tie::kStdout, Reach::kDevicePath, true},
    {"StderrThroughProc", Tie::kStderr, Reach::kProcFd, true},
    {"ControllingTerminalByItsPath", Tie::kControlling, Reach::kDevicePath, true},
    {"ControllingTerminalThroughThePortMap", Tie::kControlling, Reach::kPortMap, true},
    {"AnotherTerminalOpens", Tie::kNone, Reach::kDevicePath, false},
    {"AnotherTerminalOpensThroughThePortMap", Tie::kNone, Reach::kPortMap, false},
};

// In a forked child: a fresh pty tied to the process as the row says, then
// opened as a port. 0 when the open went as the row expects and a refused
// terminal was left as it was.
int OpenInChild(const OpenRow& row) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 10;
  const std::string slave = ptsname(master);
  int held = -1;
  if (row.tie == Tie::kControlling) {
    if (setsid() < 0) return 11;
    held = open(slave.c_str(), O_RDWR);
    if (held < 0 || ioctl(held, TIOCSCTTY, 0) != 0) return 12;
  } else {
    held = open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (held < 0) return 13;
    if (row.tie != Tie::kNone) {
      const int stream = row.tie == Tie::kStdin ? 0 : row.tie == Tie::kStdout ? 1 : 2;
      if (dup2(held, stream) != stream) return 14;
      close(held);
      held = stream;
    }
  }
  termios before{};
  if (tcgetattr(held, &before) != 0) return 15;
  std::string name = slave;
  char dir[] = "/tmp/lorvane-own.XXXXXX";
  if (row.reach == Reach::kProcFd) name = "/proc/self/fd/" + std::to_string(held);
  if (row.reach == Reach::kPortMap) {
    if (mkdtemp(dir) == nullptr) return 16;
    const std::string link = std::string(dir) + "/com1";
    if (symlink(("/proc/self/fd/" + std::to_string(held)).c_str(), link.c_str()) != 0) return 17;
    setenv("LORVANE_PORTS", dir, 1);
    name = "COM1";
  }
  SetLastError(ERROR_SUCCESS);
  HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  const bool opened = h != INVALID_HANDLE_VALUE;
  const DWORD error = GetLastError();
  if (opened) CloseHandle(h);
  if (row.reach == Reach::kPortMap) {
    unlink((std::string(dir) + "/com1").c_str());
    rmdir(dir);
  }
  if (opened == row.refused) return 20;
  if (!row.refused) return 0;
  if (error != ERROR_NOT_SUPPORTED) return 21;
  termios after{};
  if (tcgetattr(held, &after) != 0) return 22;
  if (after.c_lflag != before.c_lflag || after.c_iflag != before.c_iflag || after.c_oflag != before.c_oflag) return 23;
  return 0;
}

void PrintTo(const OpenRow& row, std::ostream* os) { *os << row.name; }

class OwnTerminalOpen : public ::testing::TestWithParam<OpenRow> {};

TEST_P(OwnTerminalOpen, IsRefusedUntouchedWhileOtherTerminalsOpen) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(OpenInChild(GetParam()));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Ties, OwnTerminalOpen, ::testing::ValuesIn(kOpenRows),
                         [](const ::testing::TestParamInfo<OpenRow>& info) { return std::string(info.param.name); });

// The tool itself, told to use its own terminal as the port.
struct ToolRow {
  const char* name;
  const char* redirect;  // how the shell ties the pty ("$1") to the tool
  const char* port;      // --port, or COM1 with the port map's com1 -> mapTo
  const char* mapTo;
};

const ToolRow kToolRows[] = {
    {"DevStdin", "0<>\"$1\"", "/dev/stdin", nullptr},
    {"ProcSelfFdOfStderr", "2<>\"$1\"", "/proc/self/fd/2", nullptr},
    {"PortMapEntryOfStdin", "0<>\"$1\"", "COM1", "/proc/self/fd/0"},
};

void PrintTo(const ToolRow& row, std::ostream* os) { *os << row.name; }

class OwnTerminalTool : public ::testing::TestWithParam<ToolRow> {};

TEST_P(OwnTerminalTool, RefusesItBeforeAnyByteAndSaysWhy) {
  const ToolRow& row = GetParam();
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  // Held open here too, so that its settings can be read after the tool.
  const int held = open(slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(held, &before), 0);

  ScratchDir maps;
  std::string env;
  if (row.mapTo != nullptr) {
    ASSERT_EQ(symlink(row.mapTo, (maps.Path() + "/com1").c_str()), 0);
    env = "LORVANE_PORTS='" + maps.Path() + "' ";
  }
  ChildProcess tool;
  const std::string script = env + "exec \"$0\" --port " + row.port + " enter " + row.redirect;
  ASSERT_TRUE(tool.Start("/bin/sh", {"-c", script, LORVANE_IAP_PROGRAM, slave}));
  const int code = tool.Wait(30000);

  EXPECT_NE(code, 0);
  std::string seen;
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<size_t>(n));
  // The diagnosis may go to the terminal (it is standard error there), but
  // never a wake byte or a frame.
  EXPECT_EQ(seen.find('\xFF'), std::string::npos) << seen;
  EXPECT_EQ(seen.find('\xAA'), std::string::npos) << seen;
  const std::string said = tool.Err() + seen;
  EXPECT_NE(said.find("own terminal"), std::string::npos) << said;
  termios after{};
  ASSERT_EQ(tcgetattr(held, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  close(held);
  close(master);
}

INSTANTIATE_TEST_SUITE_P(Paths, OwnTerminalTool, ::testing::ValuesIn(kToolRows),
                         [](const ::testing::TestParamInfo<ToolRow>& info) { return std::string(info.param.name); });

}  // namespace
