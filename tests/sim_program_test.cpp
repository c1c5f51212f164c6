// The lorvane-sim program as an engineer runs it: options, a TCP session
// until SIGTERM with the flash saved, and a pty linked into the port map.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// Passed to posix_spawn, so whatever a test puts in the environment just before Spawn reaches the
// program.
extern char** environ;

namespace {
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
// A cap for things that should happen at once. Waits end as soon as the event comes, so a generous
// value costs time only when something fails.
constexpr int kPromptMs = 5000;

// pid stays -1 when the program could not be started. out and err are the read ends of its
// standard output and error; the test owns them and gives them back through Close.
struct Child {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

Child Spawn(const std::vector<std::string>& args) {
  int out[2];
  int err[2];
  Child child;
  // O_CLOEXEC keeps the pipe ends from leaking into the program. The copies made by adddup2 on 1
  // and 2 do not carry the flag, so they alone stay open there.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return child;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> argv{const_cast<char*>(LORVANE_SIM_PROGRAM)};
  // The pointers borrow the strings in args, which outlive the spawn call; posix_spawn does not
  // change them, so casting the const away does no harm.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (posix_spawn(&child.pid, LORVANE_SIM_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) child.pid = -1;
  // The parent's write ends are closed next. While they stayed open, reading would never meet the
  // end of the output, even after the program had gone.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  child.out = out[0];
  child.err = err[0];
  return child;
}

// Text up to and including the first newline, or all that came within limitMs.
std::string ReadLine(int fd, int limitMs) {
  std::string line;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  char c = 0;
  // Takes one byte at a time, so nothing after the newline is swallowed and the next call starts
  // with the next line.
  while (c != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    // The limit, the end of the output and an error all end the line here, so an empty result
    // means that nothing more came.
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0 || ::read(fd, &c, 1) != 1) break;
    line += c;
  }
  return line;
}

std::string ReadRest(int fd, int limitMs) {
  std::string all;
  // The limit applies to each line and not to the whole text. After the program has exited, the
  // end of the pipe gives an empty line at once and the loop stops without waiting.
  for (std::string line; !(line = ReadLine(fd, limitMs)).empty();) all += line;
  return all;
}

// Exit status, or -1 (and the child killed) when it did not end in time.
int WaitExit(Child& child, int limitMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  int status = 0;
  // waitpid answers 0 while the program is still running. Once it returns the pid the child has
  // been reaped, so this is called once for each Child.
  while (::waitpid(child.pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      ::kill(child.pid, SIGKILL);
      ::waitpid(child.pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Death by a signal also counts as -1, so a crash cannot be taken for a normal exit.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Close(Child& child) {
  ::close(child.out);
  ::close(child.err);
}

bool Exchange(int fd, const Bytes& request, const Bytes& answer) {
  if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return false;
  Bytes got;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kPromptMs);
  // An answer may come in pieces, so reading goes on until enough bytes are in, the time is up or
  // the other side closes. Surplus bytes in the last read are kept and make the comparison fail.
  while (got.size() < answer.size() && Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    uint8_t buf[64];
    if (::poll(&p, 1, 100) != 1) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.insert(got.end(), buf, buf + n);
  }
  // Records both byte strings when they differ; the returned value only tells the caller that they
  // did.
  EXPECT_EQ(got, answer);
  return got == answer;
}

// Reads the program's "listening on 127.0.0.1:PORT" and connects there.
int ConnectToListening(const Child& child) {
  // The tests ask for port 0, so the system picks a free one and this line is the only way to
  // learn which. It is printed once the program listens, so the connect needs no retry.
  const std::string first = ReadLine(child.out, kPromptMs);
  unsigned port = 0;
  if (std::sscanf(first.c_str(), "listening on 127.0.0.1:%u", &port) != 1) {
    ADD_FAILURE() << "first line: " << first;
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string TempDir() {
  // mkdtemp writes the final name over the X's in place, so this has to be a writable array and
  // not a literal.
  char name[] = "/tmp/lorvane-sim-test-XXXXXX";
  return ::mkdtemp(name) != nullptr ? name : "";
}

// The serial device as a port is opened: raw bytes both ways.
int OpenRawTerminal(const std::string& path) {
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test program, where
  // a hang-up could send it a signal.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fd;
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

// Interrupts the program, which must end at once and take its COM link with it.
void ExpectLinkGoneAtExit(Child& child, const std::string& link) {
  ::kill(child.pid, SIGINT);
  EXPECT_EQ(WaitExit(child, kPromptMs), 0);
  Close(child);
  struct stat st {};
  // lstat looks at the link itself. stat would follow it to the terminal that has gone and fail
  // even if the link were still there.
  EXPECT_NE(::lstat(link.c_str(), &st), 0) << "the link outlived the program";
}

TEST(SimProgram, RefusesBadCommandLinesWithAMessage) {
  // A port that is taken for the length of the test.
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 in the address lets the system choose a free port; getsockname below reads the number,
  // which then goes into the command line that must fail.
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string takenPort = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  // The exit code tells the kinds of failure apart: 2 for a command line that makes no sense, 1
  // for a sound one that could not be carried out, 0 for help and version. 65536 is one past the
  // highest port number.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* says;
  } cases[] = {
      {{"--help"}, 0, "Usage: lorvane-sim"},
      {{"--version"}, 0, "lorvane-sim 1.0.0.1\n"},
      {{}, 2, "give --tcp"},
      {{"--bogus"}, 2, "unknown option '--bogus'"},
      {{"--tcp"}, 2, "--tcp needs a value"},
      {{"--tcp", "127.0.0.1:65536"}, 2, "bad value '127.0.0.1:65536' for --tcp"},
      {{"--pty", "--link-com", "51"}, 2, "bad value '51' for --link-com"},
      {{"--tcp", "0", "--baud", "9600"}, 2, "go with --pty"},
      {{"--tcp", "0", "--replug-after", "5"}, 2, "--replug-after goes with --pty"},
      {{"--tcp", "0", "--drop-answer", "0"}, 2, "bad value '0' for --drop-answer"},
      {{"--tcp", "0", "--flash-size", "16"}, 2, "bad value '16' for --flash-size"},
      {{"--tcp", "0", "--flash-out", "/nonexistent-lorvane/flash.bin"}, 1, "cannot write /nonexistent-lorvane/flash.bin"},
      {{"--tcp", takenPort}, 1, "already in use"},
      {{"--tcp", "localhost:8899"}, 1, "not an IPv4 address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    Child child = Spawn(c.args);
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(WaitExit(child, kPromptMs), c.exitCode);
    // Asked-for text belongs on standard output and complaints on standard error. The pipe keeps
    // what was written, so it can be read after the exit.
    const std::string text = ReadRest(c.exitCode == 0 ? child.out : child.err, 1000);
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    Close(child);
  }
  ::close(taken);
}

TEST(SimProgram, RunsUntilSigtermAndLeavesTheFlashInTheFile) {
  const std::string dir = TempDir();
  ASSERT_FALSE(dir.empty());
  const std::string flashFile = dir + "/flash.bin";
  // Port 0 avoids clashes with other programs and with tests running at the same time.
  Child child = Spawn({"--tcp", "127.0.0.1:0", "--flash-out", flashFile});
  ASSERT_GT(child.pid, 0);
  const int fd = ConnectToListening(child);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(Exchange(fd, {0xAA, 0x01, 0x30, 0x30}, {0xAA, 0x01, 0x70, 0x70}));
  EXPECT_TRUE(Exchange(fd, {0xAA, 0x06, 0xB1, 0x00, 0x40, 0x00, 0x08, 0x05, 0xFC}, {0xAA, 0x02, 0xF1, 0x00, 0xF1}));
  EXPECT_TRUE(Exchange(fd, {0xAA, 0x0D, 0x32, 0x00, 0x40, 0x00, 0x08, 0, 1, 2, 3, 4, 5, 6, 7, 0x7A},
                       {0xAA, 0x02, 0x72, 0x00, 0x72}));
  EXPECT_TRUE(Exchange(fd, {0xAA, 0x0D, 0xB2, 0x00, 0x30, 0x00, 0x08, 0x00, 0x40, 0x00, 0x08, 0x88, 0x13, 0x00, 0x00, 0x59},
                       {0xAA, 0x02, 0xF2, 0x00, 0xF2}));
  EXPECT_TRUE(Exchange(fd, {0xAA, 0x01, 0x35, 0x35}, {0xAA, 0x01, 0x75, 0x75}));
  ::close(fd);

  ::kill(child.pid, SIGTERM);
  EXPECT_EQ(WaitExit(child, kPromptMs), 0);
  // Read after the exit, so it holds all that the program printed after its first line, with the
  // report on the flash.
  const std::string rest = ReadRest(child.out, 1000);
  EXPECT_NE(rest.find("information record at 0x08003000: image at 0x08004000, 5000 bytes"), std::string::npos)
      << rest;
  Close(child);

  std::ifstream in(flashFile, std::ios::binary);
  const Bytes flash((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file holds the whole flash and not just the written parts, so a place in it is the address
  // minus 0x08000000: the record at 0x08003000 is at 0x3000.
  ASSERT_EQ(flash.size(), 512u * 1024u);
  // Both numbers are stored low byte first: 00 40 00 08 is 0x08004000 and 88 13 00 00 is 0x1388,
  // or 5000, as in the printed report.
  EXPECT_EQ(Bytes(flash.begin() + 0x3000, flash.begin() + 0x3008), Bytes({0x00, 0x40, 0x00, 0x08, 0x88, 0x13, 0, 0}));
  EXPECT_EQ(Bytes(flash.begin() + 0x4000, flash.begin() + 0x4008), Bytes({0, 1, 2, 3, 4, 5, 6, 7}));
  // Only eight bytes were written at 0x4000, so the ninth must still read as erased.
  EXPECT_EQ(flash[0x4008], 0xFF);
  std::remove(flashFile.c_str());
  ::rmdir(dir.c_str());
}

TEST(SimProgram, PtyIsLinkedAsAComPortUntilExit) {
  const std::string dir = TempDir();
  ASSERT_FALSE(dir.empty());
  const std::string ports = dir + "/config/ports";  // not there yet: the program makes it
  ::setenv("LORVANE_PORTS", ports.c_str(), 1);
  Child child = Spawn({"--pty", "--link-com", "7"});
  ::unsetenv("LORVANE_PORTS");
  ASSERT_GT(child.pid, 0);
  std::string device = ReadLine(child.out, kPromptMs);
  ASSERT_FALSE(device.empty());
  // Drops the newline that ReadLine keeps, since the path is compared with the link target below.
  device.pop_back();
  EXPECT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
  EXPECT_NE(ReadLine(child.out, kPromptMs).find("com7"), std::string::npos);

  char target[256] = {};
  const std::string link = ports + "/com7";
  // readlink adds no terminating zero. The array starts zeroed and one byte is held back, so
  // target always ends properly.
  ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(device, target);
  // Opened by the link and not by the printed path, so the exchange also shows that the link leads
  // to a working unit.
  const int fd = OpenRawTerminal(link);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(Exchange(fd, {0xFF, 0xFF, 0x03, 0xF0, 0xF3, 0xFF, 0xAA, 0x01, 0x30, 0x30}, {0xAA, 0x01, 0x70, 0x70}));
  ::close(fd);
  ExpectLinkGoneAtExit(child, link);
  ::rmdir(ports.c_str());
  ::rmdir((dir + "/config").c_str());
  ::rmdir(dir.c_str());
}

// The adapter pulled after the first frame and plugged in again: the old
// terminal hangs up, the same unit answers behind a new one, and the COM
// link follows it.
TEST(SimProgram, ReplugMovesTheUnitToANewTerminal) {
  const std::string dir = TempDir();
  ASSERT_FALSE(dir.empty());
  const std::string ports = dir + "/ports";
  ::setenv("LORVANE_PORTS", ports.c_str(), 1);
  // The first frame sets off the replug, and the 200 ms are the gap during which no terminal is
  // there.
  Child child = Spawn({"--pty", "--link-com", "8", "--replug-after", "1", "--replug-ms", "200"});
  ::unsetenv("LORVANE_PORTS");
  ASSERT_GT(child.pid, 0);
  std::string first = ReadLine(child.out, kPromptMs);
  ASSERT_FALSE(first.empty());
  first.pop_back();
  ReadLine(child.out, kPromptMs);  // the com8 line
  const std::string link = ports + "/com8";
  const Bytes enter = {0xFF, 0xFF, 0x03, 0xF0, 0xF3, 0xFF, 0xAA, 0x01, 0x30, 0x30};
  const Bytes entered = {0xAA, 0x01, 0x70, 0x70};
  const int before = OpenRawTerminal(link);
  ASSERT_GE(before, 0);
  EXPECT_TRUE(Exchange(before, enter, entered));
  // The pulled plug: the old terminal reports a hang-up.
  pollfd hangUp{before, POLLIN, 0};
  // poll reports a hang-up even though only POLLIN is asked for, so this wakes when the old
  // terminal goes.
  ASSERT_EQ(::poll(&hangUp, 1, kPromptMs), 1);
  EXPECT_NE(hangUp.revents & (POLLHUP | POLLERR), 0);
  ::close(before);
  const std::string line = ReadLine(child.out, kPromptMs);
  ASSERT_EQ(line.rfind("replugged: /dev/pts/", 0), 0u) << line;
  // "replugged: " is 11 characters long, so the path starts at 11. Taking 12 off the length
  // removes those and the newline at the end.
  const std::string again = line.substr(11, line.size() - 12);
  char target[256] = {};
  // The link is read only after the message has come, so it must already point to the new terminal
  // by the time the program announces it.
  ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(again, target);
  const int after = OpenRawTerminal(link);
  ASSERT_GE(after, 0);
  // The same unit, still in its bootloader: it answers the enter again.
  EXPECT_TRUE(Exchange(after, {0xAA, 0x01, 0x30, 0x30}, entered));
  ::close(after);
  ExpectLinkGoneAtExit(child, link);
  ::rmdir(ports.c_str());
  ::rmdir(dir.c_str());
}

TEST(SimProgram, UnitInServiceHoldsAnOldImageUntilErased) {
  const std::string dir = TempDir();
  ASSERT_FALSE(dir.empty());
  const std::string flashFile = dir + "/flash.bin";
  // Starts a unit that already holds a 3000-byte image, which the exit report must still show
  // after the refused write.
  Child child = Spawn({"--tcp", "127.0.0.1:0", "--bootloader", "--old-image", "3000", "--flash-out", flashFile});
  ASSERT_GT(child.pid, 0);
  const int fd = ConnectToListening(child);
  ASSERT_GE(fd, 0);
  // Already in the bootloader: no wake needed. A write without an erase fails.
  EXPECT_TRUE(Exchange(fd, {0xAA, 0x0D, 0x32, 0x00, 0x40, 0x00, 0x08, 0, 1, 2, 3, 4, 5, 6, 7, 0x7A},
                       {0xAA, 0x02, 0x72, 0x01, 0x73}));
  ::close(fd);
  ::kill(child.pid, SIGTERM);
  EXPECT_EQ(WaitExit(child, kPromptMs), 0);
  const std::string rest = ReadRest(child.out, 1000);
  // The old size shows that the refused write left the image record as it was.
  EXPECT_NE(rest.find("image at 0x08004000, 3000 bytes"), std::string::npos) << rest;
  Close(child);
  std::remove(flashFile.c_str());
  ::rmdir(dir.c_str());
}
}  // namespace
