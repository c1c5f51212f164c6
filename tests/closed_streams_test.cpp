// A program started with a standard descriptor closed: the tool's own texts
// must not reach the unit, which the simulated unit's log (-v) shows byte
// for byte; and the null device takes the closed descriptor's place.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/std_streams.h"
#include "support/child_process.h"
#include "support/temp_image.h"
#include "support/wait_until.h"

namespace {

struct ClosedCase {
  const char* name;
  const char* redirect;  // the shell's way of closing descriptors
};

const ClosedCase kCases[] = {
    {"Input", "<&-"},
    {"Output", ">&-"},
    {"Error", "2>&-"},
    {"InputAndOutput", "<&- >&-"},
    {"All", "<&- >&- 2>&-"},
};

enum class Link { kTcp, kPty };

void PrintTo(Link link, std::ostream* os) { *os << (link == Link::kTcp ? "TCP" : "pty"); }

struct Row {
  ClosedCase closed;
  Link link;
};

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.closed.redirect << (row.link == Link::kTcp ? " on TCP" : " on a pty");
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  return std::string(info.param.closed.name) + (info.param.link == Link::kTcp ? "_Tcp" : "_Pty");
}

// The bytes the unit found outside any frame, from its -v log.
std::vector<unsigned> StrayBytes(const std::string& log) {
  std::vector<unsigned> bytes;
  std::istringstream lines(log);
  const std::string marker = "bytes outside any frame: ";
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    std::istringstream hex(line.substr(at + marker.size()));
    for (unsigned byte = 0; hex >> std::hex >> byte;) bytes.push_back(byte);
  }
  return bytes;
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class ClosedStream : public ::testing::TestWithParam<Row> {};

TEST_P(ClosedStream, OnlyFramesAndWakeBytesReachTheUnitAndTheDownloadCompletes) {
  const Row row = GetParam();
  ChildProcess unit;
  const std::vector<std::string> linkArgs =
      row.link == Link::kTcp ? std::vector<std::string>{"--tcp", "127.0.0.1:0"} : std::vector<std::string>{"--pty"};
  std::vector<std::string> unitArgs = linkArgs;
  unitArgs.push_back("--verbose");
  ASSERT_TRUE(unit.Start(LORVANE_SIM_PROGRAM, unitArgs));
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        unit.Pump(10);
        return unit.Out().find('\n') != std::string::npos;
      },
      10000))
      << unit.Err();
  const std::string first = unit.Out().substr(0, unit.Out().find('\n'));
  std::vector<std::string> toolLink;
  if (row.link == Link::kTcp) {
    unsigned port = 0;
    ASSERT_EQ(std::sscanf(first.c_str(), "listening on 127.0.0.1:%u", &port), 1) << first;
    toolLink = {"--host", "127.0.0.1", "--tcp-port", std::to_string(port)};
  } else {
    toolLink = {"--port", first, "--baud", "115200"};
  }

  TempImage image(3000);
  // The shell closes the descriptors and then becomes the tool.
  std::vector<std::string> args = {"-c", std::string("exec \"$0\" \"$@\" ") + row.closed.redirect, LORVANE_IAP_PROGRAM};
  args.insert(args.end(), toolLink.begin(), toolLink.end());
  args.insert(args.end(), {"download", image.path()});
  ChildProcess tool;
  ASSERT_TRUE(tool.Start("/bin/sh", args));
  const int code = tool.Wait(120000);
  unit.Pump(200);
  kill(unit.Pid(), SIGTERM);
  unit.Wait(10000);

  EXPECT_EQ(code, 0) << tool.Out() << tool.Err();
  const std::string& log = unit.Err();
  // The unit logged what it served.
  EXPECT_GT(CountOf(log, "answer "), 2u) << log;
  // Text of the tool's would be bytes such as E8 BF 9E ("连") or 0A; a
  // link sends only the wake bytes FF FF 03 F0 F3 FF between its frames.
  for (unsigned byte : StrayBytes(log)) {
    EXPECT_TRUE(byte == 0xFF || byte == 0x03 || byte == 0xF0 || byte == 0xF3)
        << "the unit got byte " << std::hex << byte << " outside any frame:\n" << log;
  }
  EXPECT_EQ(CountOf(log, "no answer"), 0u) << log;
}

std::vector<Row> AllRows() {
  std::vector<Row> rows;
  for (const ClosedCase& closed : kCases) {
    rows.push_back({closed, Link::kTcp});
    rows.push_back({closed, Link::kPty});
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedStream, ::testing::ValuesIn(AllRows()), RowName);

// The simulated unit started with its input and error closed: its -v log
// must go nowhere, not into a pipe or socket that took those numbers (the
// pty server's stop pipe took them: the first log line stopped it).
class ClosedStreamOfTheUnit : public ::testing::TestWithParam<Link> {};

TEST_P(ClosedStreamOfTheUnit, AVerboseUnitWithoutErrorServesAWholeDownload) {
  const bool tcp = GetParam() == Link::kTcp;
  ChildProcess unit;
  const std::string link = tcp ? "--tcp 127.0.0.1:0" : "--pty";
  ASSERT_TRUE(
      unit.Start("/bin/sh", {"-c", "exec \"$0\" " + link + " --verbose <&- 2>&-", LORVANE_SIM_PROGRAM}));
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        unit.Pump(10);
        return unit.Out().find('\n') != std::string::npos;
      },
      10000));
  const std::string first = unit.Out().substr(0, unit.Out().find('\n'));
  std::vector<std::string> args = {"--port", first, "--baud", "115200"};
  if (tcp) {
    unsigned port = 0;
    ASSERT_EQ(std::sscanf(first.c_str(), "listening on 127.0.0.1:%u", &port), 1) << first;
    args = {"--host", "127.0.0.1", "--tcp-port", std::to_string(port)};
  }
  // Some 150 writes: far more log than a pipe holds.
  TempImage image(10000);
  args.insert(args.end(), {"--rounds", "1", "download", image.path()});
  ChildProcess tool;
  ASSERT_TRUE(tool.Start(LORVANE_IAP_PROGRAM, args));
  const int code = tool.Wait(120000);
  kill(unit.Pid(), SIGTERM);
  unit.Wait(10000);
  EXPECT_EQ(code, 0) << tool.Out() << tool.Err();
}

INSTANTIATE_TEST_SUITE_P(Links, ClosedStreamOfTheUnit, ::testing::Values(Link::kTcp, Link::kPty),
                         [](const ::testing::TestParamInfo<Link>& info) {
                           return std::string(info.param == Link::kTcp ? "Tcp" : "Pty");
                         });

// In a child: descriptor fd closed, KeepStandardStreams, then the exit code
// says what it found (0: the null device on fd, the others as they were).
int KeepInChild(int fd) {
  struct stat null {};
  if (stat("/dev/null", &null) != 0) return 10;
  struct stat before[3];
  for (int k = 0; k < 3; ++k) {
    if (fstat(k, &before[k]) != 0) return 11;
  }
  close(fd);
  if (!platform::KeepStandardStreams()) return 12;
  for (int k = 0; k < 3; ++k) {
    struct stat now {};
    if (fstat(k, &now) != 0) return 13;
    const struct stat& want = k == fd ? null : before[k];
    if (now.st_dev != want.st_dev || now.st_ino != want.st_ino) return 14;
  }
  // The next file opened takes a descriptor above the standard ones.
  const int next = open("/dev/null", O_RDONLY);
  if (next <= 2) return 15;
  const int flags = fcntl(fd, F_GETFL);
  if ((flags & O_ACCMODE) != (fd == 0 ? O_RDONLY : O_WRONLY)) return 16;
  return 0;
}

TEST(KeepStandardStreams, PutsTheNullDeviceOnEachClosedDescriptorAndNowhereElse) {
  for (int fd = 0; fd < 3; ++fd) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(KeepInChild(fd));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "descriptor " << fd;
  }
}

}  // namespace
