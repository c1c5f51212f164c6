// The serial stand-ins on pseudo-terminals: the test plays the device on
// the master side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/serial_termios.h"
#include "platform/serial.h"
#include "platform/threads.h"
#include "support/elapsed.h"
#include "support/pty_pair.h"

using testsupport::PtyPair;
using testsupport::ScopedPortMap;

namespace {
using testsupport::Clock;
using testsupport::MsSince;

// Share mode 0 and OPEN_EXISTING are what a serial port is opened with; OpenFailuresGiveACode
// shows another creation value or the overlapped flag being refused. The result may be
// INVALID_HANDLE_VALUE, so callers check it, most of them through Device::Valid.
HANDLE Open(const std::string& name) {
  return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// Closes the handle when the test ends, whatever happens in between.
class Device {
 public:
  explicit Device(HANDLE h) : m_h(h) {}
  ~Device() { Close(); }
  // A copy would hold the same handle and close it a second time, so copying is ruled out.
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  HANDLE Get() const { return m_h; }
  bool Valid() const { return m_h != INVALID_HANDLE_VALUE; }
  // May be called early by a test and again by the destructor: the first call leaves
  // INVALID_HANDLE_VALUE behind, which turns the second into a no-op. A failed open is handled the
  // same way.
  void Close() {
    if (Valid()) CloseHandle(m_h);
    m_h = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE m_h;
};

// Takes the struct by value because SetCommTimeouts wants a non-const pointer, so both kReadAtOnce
// and braced literals can be passed. A failed ASSERT leaves only this helper; the test is marked
// failed but runs on.
void SetTimeouts(HANDLE h, COMMTIMEOUTS t) { ASSERT_TRUE(SetCommTimeouts(h, &t)); }

// In field order: read interval, read multiplier, read constant, write multiplier, write constant.
// MAXDWORD with two zero read totals makes a read return at once with whatever is there. A write
// may take 20 ms a byte plus 2000 ms, so 6 bytes get 2120 ms.
const COMMTIMEOUTS kReadAtOnce{MAXDWORD, 0, 0, 20, 2000};

// Reads until count bytes are in or timeoutMs has passed.
std::vector<uint8_t> ReadUntil(HANDLE h, size_t count, int timeoutMs = 2000) {
  std::vector<uint8_t> got(count);
  size_t have = 0;
  // The limit is looked at only between reads, so it holds closely only when the handle's own read
  // time-outs are short, as with kReadAtOnce. A read that blocks for longer would overrun it.
  const Clock::time_point start = Clock::now();
  while (have < count && MsSince(start) < timeoutMs) {
    DWORD done = 0;
    // Each read is offered only the room still left, so the buffer cannot overflow. A failed read
    // ends the loop and the bytes gathered so far are still returned.
    if (!ReadFile(h, got.data() + have, static_cast<DWORD>(count - have), &done, nullptr)) break;
    have += done;
    // An empty read is no error under kReadAtOnce; the short sleep keeps the loop from spinning
    // while bytes are on their way.
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Cut to what really came, so a comparison with the expected bytes shows a short read as a size
  // difference instead of trailing zeros.
  got.resize(have);
  return got;
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

class SerialPlatformTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests can use pty and map without
  // checking them again.
  void SetUp() override {
    ASSERT_TRUE(pty.Ok()) << pty.Error();
    ASSERT_TRUE(map.Ok());
  }
  // Members outlive the locals of a test body, so a Device opened in a test is closed before the
  // pty it sits on is torn down.
  PtyPair pty;
  ScopedPortMap map;
};

TEST_F(SerialPlatformTest, ResolvesComNamesThroughThePortMapThenBuiltInPorts) {
  ASSERT_TRUE(map.Link(3, "/dev/null"));
  // Links COM4 to a target that does not exist, which leaves a dangling entry in the map.
  ASSERT_TRUE(map.Link(4, map.Dir() + "/unplugged"));
  const std::string com3 = map.Dir() + "/com3";
  struct Row {
    const char* name;
    std::string path;
  };
  // Unmapped numbers count from one while ttyS counts from zero, so COM5 becomes /dev/ttyS4 and
  // COM12 becomes /dev/ttyS11. The device prefix and the case of the letters make no difference to
  // a mapped port. Names that are not COM plus a number pass through unchanged.
  const Row rows[] = {
      {"COM3", com3},
      {"\\\\.\\COM3", com3},
      {"com3", com3},
      // A dangling entry stays the user's choice: no fall-back to a built-in port.
      {"COM4", map.Dir() + "/com4"},
      {"COM5", "/dev/ttyS4"},
      {"\\\\.\\COM12", "/dev/ttyS11"},
      {"/dev/pts/3", "/dev/pts/3"},
      {"COMMANDS.txt", "COMMANDS.txt"},
  };
  for (const Row& row : rows) {
    char out[256];
    ASSERT_TRUE(platform::ResolvePortName(row.name, out, sizeof out)) << row.name;
    EXPECT_EQ(row.path, out) << row.name;
  }
  // These look like port names but have no valid number: zero, a leading zero, a sign, four
  // digits, or no digits after the device prefix. They must fail instead of passing through as
  // file names, as COMMANDS.txt does.
  for (const char* bad : {"COM0", "COM03", "COM-1", "COM1000", "\\\\.\\COMx", "\\\\.\\pipe"}) {
    char out[256];
    EXPECT_FALSE(platform::ResolvePortName(bad, out, sizeof out)) << bad;
  }
  // The resolved path is the map folder plus "/com3", far longer than 8 bytes. A buffer that is
  // too small must give a failure, not a path cut short that could name something else.
  char small[8];
  EXPECT_FALSE(platform::ResolvePortName("COM3", small, sizeof small));
}

TEST_F(SerialPlatformTest, PortMapFolderComesFromTheEnvironmentOrHome) {
  EXPECT_EQ(map.Dir(), platform::PortMapDir());
  const char* home = std::getenv("HOME");
  // Copied before HOME is changed, because the pointer from getenv may no longer be valid after
  // setenv.
  const std::string savedHome = home != nullptr ? home : "";
  setenv("LORVANE_PORTS", "", 1);
  setenv("HOME", "/home/operator", 1);
  EXPECT_EQ("/home/operator/.config/lorvane/ports", platform::PortMapDir());
  // The environment belongs to the whole process, so later tests would see the changed HOME. An
  // unset HOME is put back as unset, not as an empty string.
  if (home != nullptr) {
    setenv("HOME", savedHome.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

TEST_F(SerialPlatformTest, DeviceIsExclusiveUntilClosed) {
  ASSERT_TRUE(map.Link(7, pty.SlavePath()));
  Device first(Open(pty.SlavePath()));
  ASSERT_TRUE(first.Valid()) << GetLastError();

  // The raw path and both spellings of COM7 lead to the same terminal, so exclusion has to follow
  // the device and not the name it was opened by.
  for (const std::string& name : {pty.SlavePath(), std::string("COM7"), std::string("\\\\.\\COM7")}) {
    // Cleared first, so a code left by an earlier call cannot pass for the one expected here.
    SetLastError(ERROR_SUCCESS);
    Device second(Open(name));
    EXPECT_FALSE(second.Valid()) << name;
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError()) << name;
  }

  // Another process is kept out as well.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HANDLE h = Open(pty.SlavePath());
    // The child reports through its exit status, 0 meaning the open was refused with the right
    // code. _exit skips destructors and exit handlers, which would otherwise run on the child's
    // copy of the test program's state.
    _exit(h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED ? 0 : 1);
  }
  int status = -1;
  const Clock::time_point start = Clock::now();
  // Polls instead of blocking, so a child stuck in its open fails the test after 10 s and does not
  // hang the run. In that case status is still -1, which WIFEXITED reads as not exited.
  while (waitpid(child, &status, WNOHANG) == 0 && MsSince(start) < 10000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(WIFEXITED(status)) << "child did not finish";
  EXPECT_EQ(0, WEXITSTATUS(status));

  // Closing must free the device for a new open, here through the mapped name although the first
  // open used the path.
  first.Close();
  Device again(Open("COM7"));
  EXPECT_TRUE(again.Valid()) << GetLastError();
}

// A re-plugged adapter comes back in line mode with echo; the open alone
// (without SetCommState, as a reopen does) must make it move bytes unchanged.
TEST(SerialFreshTerminalTest, EveryOpenMakesTheTerminalRaw) {
  // The fresh setup leaves the terminal as the system creates it, with line mode and echo on, so
  // only the open under test can make it raw.
  PtyPair fresh(PtyPair::Setup::kFresh);
  ASSERT_TRUE(fresh.Ok()) << fresh.Error();
  ScopedPortMap ports;
  ASSERT_TRUE(ports.Link(4, fresh.SlavePath()));
  Device port(Open("COM4"));
  ASSERT_TRUE(port.Valid()) << GetLastError();
  SetTimeouts(port.Get(), kReadAtOnce);

  // Newline and carriage return inside a request, XON/XOFF inside an answer.
  const std::vector<uint8_t> request{0xAA, 0x03, 0x31, 0x0A, 0x0D, 0x36};
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(port.Get(), request.data(), static_cast<DWORD>(request.size()), &done, nullptr));
  EXPECT_EQ(fresh.Drain(100, 2000), request) << "output processing changed the request";

  // Line mode would hold these bytes back, turn 0x0D into 0x0A and take 0x03 and 0x04 as interrupt
  // and end of file. Software flow control would swallow 0x11 and 0x13. All ten must come through
  // as sent.
  const std::vector<uint8_t> answer{0xAA, 0x05, 0x71, 0x0D, 0x0A, 0x11, 0x13, 0x03, 0x04, 0x65};
  ASSERT_TRUE(fresh.Send(answer));
  EXPECT_EQ(ReadUntil(port.Get(), answer.size(), 1000), answer) << "line mode held or changed the answer";
  // An echo would reach the unit as the answer came in, ahead of the next request.
  const std::vector<uint8_t> next{0xAA, 0x01, 0x35, 0x35};
  ASSERT_TRUE(WriteFile(port.Get(), next.data(), static_cast<DWORD>(next.size()), &done, nullptr));
  EXPECT_EQ(fresh.Receive(next.size(), 2000), next) << "the answer was echoed back to the unit";
}

// A terminal in line mode with echo, as a shell leaves it, gets its settings
// back when the port closes.
TEST(SerialFreshTerminalTest, CloseRestoresTheLineSettingsFound) {
  PtyPair fresh(PtyPair::Setup::kFresh);
  ASSERT_TRUE(fresh.Ok()) << fresh.Error();
  // On Linux the master reads the slave's settings, and the slave stays unheld.
  termios before{};
  ASSERT_EQ(tcgetattr(fresh.Master(), &before), 0);
  // Makes sure the starting point differs from raw mode; otherwise the comparison at the end would
  // pass even if close restored nothing.
  ASSERT_NE(before.c_lflag & (ICANON | ECHO), 0u) << "a fresh pty starts in line mode";
  ScopedPortMap ports;
  ASSERT_TRUE(ports.Link(4, fresh.SlavePath()));
  Device port(Open("COM4"));
  ASSERT_TRUE(port.Valid()) << GetLastError();
  termios during{};
  ASSERT_EQ(tcgetattr(fresh.Master(), &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "raw while open";
  // Closed by hand, since the settings must be read after the close but while the master is still
  // open.
  port.Close();
  termios after{};
  ASSERT_EQ(tcgetattr(fresh.Master(), &after), 0);
  // The local, input and output flags are compared because these are the groups that making a
  // terminal raw changes.
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

// Terminals that are no serial line are refused before they are made raw.
TEST(SerialTerminalOnly, TheTerminalAliasAndPtyMastersAreRefused) {
  const char* const names[] = {"/dev/ptmx", "/dev/tty"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // Finds out whether the system lets the name be opened at all, so that a failure further down
    // is the refusal under test. O_NOCTTY keeps the probe from taking a controlling terminal and
    // O_NONBLOCK from waiting.
    const int probe = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) continue;  // /dev/tty without a controlling terminal: nothing to open at all
    close(probe);
    SetLastError(ERROR_SUCCESS);
    Device port(Open(name));
    EXPECT_FALSE(port.Valid());
    // The code sets this refusal apart from a missing device, ERROR_FILE_NOT_FOUND, and from one
    // in use, ERROR_ACCESS_DENIED.
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  }
}

TEST_F(SerialPlatformTest, WaitForInputEndsAtTheFirstByteOrTheLimit) {
  Device port(Open(pty.SlavePath()));
  ASSERT_TRUE(port.Valid()) << GetLastError();
  SetTimeouts(port.Get(), kReadAtOnce);

  SetLastError(ERROR_SUCCESS);
  // False alone is ambiguous, as it also means that the limit passed. The error code tells a bad
  // handle from a quiet line.
  EXPECT_FALSE(WaitCommInput(INVALID_HANDLE_VALUE, 1000));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());

  Clock::time_point start = Clock::now();
  EXPECT_FALSE(WaitCommInput(port.Get(), 80));
  EXPECT_GE(MsSince(start), testsupport::AtLeastMs(80));

  // A byte sent during the wait ends it long before its limit, and stays to be read.
  std::thread unit([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pty.Send(Bytes("x"));
  });
  start = Clock::now();
  EXPECT_TRUE(WaitCommInput(port.Get(), 5000));
  EXPECT_LT(MsSince(start), 4000);
  unit.join();
  // A limit of zero asks without waiting. That it still answers true shows the earlier wait did
  // not take the byte, which the read below then collects.
  EXPECT_TRUE(WaitCommInput(port.Get(), 0)) << "a byte already there";
  EXPECT_EQ(ReadUntil(port.Get(), 1), Bytes("x"));

  pty.CloseMaster();
  start = Clock::now();
  EXPECT_FALSE(WaitCommInput(port.Get(), 5000));
  EXPECT_LT(MsSince(start), 4000) << "a vanished device does not wait out the limit";
}

TEST_F(SerialPlatformTest, ReadWithinEndsAtTheFirstByteOrTheLimitAndKeepsTheTimeouts) {
  Device port(Open(pty.SlavePath()));
  ASSERT_TRUE(port.Valid()) << GetLastError();
  SetTimeouts(port.Get(), kReadAtOnce);
  char buf[16];
  // Starts at a value the call cannot leave by accident, so the zero checked below must have been
  // written by ReadCommWithin.
  DWORD n = 99;

  Clock::time_point start = Clock::now();
  ASSERT_TRUE(ReadCommWithin(port.Get(), buf, sizeof buf, &n, 80));
  EXPECT_EQ(n, 0u);
  EXPECT_GE(MsSince(start), testsupport::AtLeastMs(80));

  std::thread unit([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pty.Send(Bytes("xy"));
  });
  start = Clock::now();
  ASSERT_TRUE(ReadCommWithin(port.Get(), buf, sizeof buf, &n, 5000));
  EXPECT_LT(MsSince(start), 4000) << "the read waited past its first byte";
  unit.join();
  // The read may end with one byte or with both, depending on how they arrived. With n = 1 the
  // second call fetches one more; with n = 2 it asks for none and returns at once.
  std::vector<uint8_t> got(buf, buf + n);
  const std::vector<uint8_t> rest = ReadUntil(port.Get(), 2 - n, 1000);
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, Bytes("xy"));

  // The limit given to ReadCommWithin counts for that call alone. If it were left in the handle's
  // time-outs, later plain reads would start to wait.
  COMMTIMEOUTS after{};
  ASSERT_TRUE(GetCommTimeouts(port.Get(), &after));
  EXPECT_EQ(after.ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(after.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(after.ReadTotalTimeoutConstant, 0u);
}

TEST_F(SerialPlatformTest, OpenFailuresGiveACode) {
  struct Row {
    const char* what;
    std::string name;
    DWORD creation;
    DWORD flags;
    DWORD code;
  };
  // The first two rows fail on the name. The last two use a terminal that exists and is free, so
  // only the creation value or the flag can be the cause.
  const Row rows[] = {
      {"missing device", map.Dir() + "/absent", OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, ERROR_FILE_NOT_FOUND},
      {"port number 0", "COM0", OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, ERROR_FILE_NOT_FOUND},
      {"creating", pty.SlavePath(), 2u, FILE_ATTRIBUTE_NORMAL, ERROR_INVALID_PARAMETER},
      {"overlapped", pty.SlavePath(), OPEN_EXISTING, 0x40000000u, ERROR_INVALID_PARAMETER},
  };
  for (const Row& row : rows) {
    SetLastError(ERROR_SUCCESS);
    HANDLE h = CreateFileA(row.name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, row.creation, row.flags,
                           nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, h) << row.what;
    EXPECT_EQ(row.code, GetLastError()) << row.what;
  }
}

// One line setting in both forms: the DCB values and the termios bits they must give. cflagSet
// lists bits that have to be on and cflagClear bits that have to be off; bits in neither are not
// judged by those two.
struct LineRow {
  const char* what;
  DWORD baud;
  BYTE size;
  BYTE parity;
  BYTE stop;
  bool cts;
  bool xonXoff;
  speed_t speed;
  tcflag_t cflagSet;
  tcflag_t cflagClear;
};
// Mark and space parity both use CMSPAR, and PARODD tells them apart: set for mark, clear for
// space. One and a half stop bits have no termios flag of their own and share CSTOPB with two.
const LineRow kLineRows[] = {
    {"8N1", 115200, 8, NOPARITY, ONESTOPBIT, false, false, B115200, CS8, PARENB | CSTOPB | CRTSCTS},
    {"7E2", 9600, 7, EVENPARITY, TWOSTOPBITS, false, false, B9600, CS7 | PARENB | CSTOPB, PARODD | CMSPAR},
    {"5O1.5 (sent as two)", 110, 5, ODDPARITY, ONE5STOPBITS, false, false, B110, CS5 | PARENB | PARODD | CSTOPB,
     CMSPAR},
    {"6M1", 921600, 6, MARKPARITY, ONESTOPBIT, false, false, B921600, CS6 | PARENB | CMSPAR | PARODD, CSTOPB},
    {"8S1", 19200, 8, SPACEPARITY, ONESTOPBIT, false, false, B19200, CS8 | PARENB | CMSPAR, PARODD},
    {"CTS/RTS", 57600, 8, NOPARITY, ONESTOPBIT, true, false, B57600, CS8 | CRTSCTS, PARENB},
    {"XON/XOFF", 38400, 8, NOPARITY, ONESTOPBIT, false, true, B38400, CS8, CRTSCTS},
};

// Changes only the fields a row speaks of, so a DCB that came from GetCommState keeps its other
// settings when it is written back.
DCB LineDcb(DCB dcb, const LineRow& row) {
  dcb.BaudRate = row.baud;
  dcb.ByteSize = row.size;
  dcb.Parity = row.parity;
  dcb.StopBits = row.stop;
  dcb.fOutxCtsFlow = row.cts;
  // termios has a single flag, CRTSCTS, for both directions, so the RTS side is switched together
  // with CTS.
  dcb.fRtsControl = row.cts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE;
  dcb.fOutX = row.xonXoff;
  dcb.fInX = row.xonXoff;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  return dcb;
}

// The parts of a line that every terminal keeps, pseudo-terminals included.
void ExpectRawLine(const termios& t, const LineRow& row) {
  EXPECT_EQ(row.speed, cfgetospeed(&t)) << row.what;
  EXPECT_EQ(row.speed, cfgetispeed(&t)) << row.what;
  // Data size and parity are left out on purpose: the Linux pty driver forces eight bits without
  // parity whatever is asked for. DcbToTermios is checked for those bits separately, on a plain
  // struct.
  const tcflag_t kept = CSTOPB | CRTSCTS;
  EXPECT_EQ(row.cflagSet & kept, t.c_cflag & kept) << row.what;
  EXPECT_EQ(CLOCAL | CREAD, t.c_cflag & (CLOCAL | CREAD)) << row.what;
  EXPECT_EQ(0u, t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) << row.what;
  EXPECT_EQ(0u, t.c_oflag & OPOST) << row.what;
  EXPECT_EQ(0u, t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | INPCK)) << row.what;
  const tcflag_t soft = IXON | IXOFF;
  EXPECT_EQ(row.xonXoff ? soft : 0u, t.c_iflag & soft) << row.what;
  EXPECT_EQ(0x11, t.c_cc[VSTART]) << row.what;
  EXPECT_EQ(0x13, t.c_cc[VSTOP]) << row.what;
  // With VMIN and VTIME both zero the terminal's own read never waits. Waiting is left to the
  // serial code, which applies the COMMTIMEOUTS.
  EXPECT_EQ(0, t.c_cc[VMIN]) << row.what;
  EXPECT_EQ(0, t.c_cc[VTIME]) << row.what;
}

TEST(SerialTermiosTest, DcbAndTermiosMapBothWays) {
  for (const LineRow& row : kLineRows) {
    const DCB dcb = LineDcb(DCB{}, row);
    speed_t speed = B0;
    ASSERT_TRUE(platform::posix::ValidDcb(dcb, &speed)) << row.what;
    termios t{};
    // Begins with bits that must go, so the mapping is tested for clearing as well as for setting.
    // The 8N1 row, for one, needs PARENB and CRTSCTS taken out again.
    t.c_lflag = ICANON | ECHO;
    t.c_oflag = OPOST;
    t.c_cflag = PARENB | CRTSCTS;
    platform::posix::DcbToTermios(dcb, speed, &t);
    ExpectRawLine(t, row);
    // The size is a field and not a set of flags, so it is compared whole. On Linux CS8 contains
    // the bits of CS7, and CS5 is zero, so the bit test on the next line would miss a wrong size.
    EXPECT_EQ(row.cflagSet & CSIZE, t.c_cflag & CSIZE) << row.what;
    EXPECT_EQ(row.cflagSet, t.c_cflag & row.cflagSet) << row.what;
    EXPECT_EQ(0u, t.c_cflag & row.cflagClear) << row.what;

    DCB back{};
    back.StopBits = dcb.StopBits;  // 1.5 is remembered, not read back
    platform::posix::TermiosToDcb(t, &back);
    EXPECT_EQ(row.baud, back.BaudRate) << row.what;
    EXPECT_EQ(row.size, back.ByteSize) << row.what;
    EXPECT_EQ(row.parity, back.Parity) << row.what;
    EXPECT_EQ(row.stop, back.StopBits) << row.what;
    EXPECT_EQ(row.cts, back.fOutxCtsFlow != 0) << row.what;
    EXPECT_EQ(row.xonXoff, back.fOutX != 0) << row.what;
    EXPECT_EQ(row.xonXoff, back.fInX != 0) << row.what;
  }
}

// A character frame at a rate, and how long count characters of it take.
struct FrameRow {
  const char* what;
  DWORD baud;
  BYTE size;
  BYTE parity;
  BYTE stop;
  DWORD count;
  // Start bit, data bits, parity bit if there is one, and stop bits, times count, divided by the
  // rate. For 7E2 that is 1 + 7 + 1 + 2 = 11 bits, and 96 * 11 / 9600 s = 110 ms.
  int64_t wireNanos;
};

DCB WithFrame(DCB dcb, const FrameRow& row) {
  dcb.BaudRate = row.baud;
  dcb.ByteSize = row.size;
  dcb.Parity = row.parity;
  dcb.StopBits = row.stop;
  return dcb;
}

TEST(SerialTermiosTest, WireTimeCountsEveryBitOfTheFrame) {
  // A rate of zero must give zero and not a division by zero. In the last row 12 bits at 50 baud
  // are 240 ms a character, and the product of about 1.03e18 ns fits in int64_t. Multiplying
  // count, bits and 1e9 before dividing would not fit.
  const FrameRow rows[] = {
      {"72 bytes 8N1 at 9600", 9600, 8, NOPARITY, ONESTOPBIT, 72, 75'000'000},
      {"7E2 takes 11 bits", 9600, 7, EVENPARITY, TWOSTOPBITS, 96, 110'000'000},
      {"1.5 stop bits go out as two", 110, 5, ODDPARITY, ONE5STOPBITS, 11, 900'000'000},
      {"8M1 takes 11 bits", 115200, 8, MARKPARITY, ONESTOPBIT, 1152, 110'000'000},
      {"nothing written", 9600, 8, NOPARITY, ONESTOPBIT, 0, 0},
      {"no rate", 0, 8, NOPARITY, ONESTOPBIT, 100, 0},
      // 4 GiB at 50 baud, 12 bits a character: no overflow.
      {"largest count at the slowest rate", 50, 8, EVENPARITY, TWOSTOPBITS, 0xFFFFFFFFu, 240'000'000LL * 0xFFFFFFFFLL},
  };
  for (const FrameRow& row : rows) {
    EXPECT_EQ(row.wireNanos, platform::posix::WireTime(WithFrame(DCB{}, row), row.count).count()) << row.what;
  }
}

TEST_F(SerialPlatformTest, CommStateReachesTheDevice) {
  Device dev(Open(pty.SlavePath()));
  ASSERT_TRUE(dev.Valid());
  // All rows run on one open handle, so each setting is laid over the one before and leftovers of
  // the previous row would show.
  for (const LineRow& row : kLineRows) {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(dev.Get(), &dcb)) << row.what;
    dcb = LineDcb(dcb, row);
    ASSERT_TRUE(SetCommState(dev.Get(), &dcb)) << row.what << " " << GetLastError();
    termios t{};
    // Read through the test's own descriptor of the slave side, so this sees what reached the
    // terminal and not what the handle remembers.
    ASSERT_EQ(0, tcgetattr(pty.Slave(), &t));
    ExpectRawLine(t, row);

    DCB back{};
    ASSERT_TRUE(GetCommState(dev.Get(), &back)) << row.what;
    EXPECT_EQ(row.baud, back.BaudRate) << row.what;
    // For the 1.5 row the terminal only knows CSTOPB, the same as for two. Getting ONE5STOPBITS
    // back means the value last set is remembered along with the handle.
    EXPECT_EQ(row.stop, back.StopBits) << row.what;
    EXPECT_EQ(row.cts, back.fOutxCtsFlow != 0) << row.what;
    EXPECT_EQ(row.xonXoff, back.fOutX != 0) << row.what;
    EXPECT_EQ(sizeof(DCB), back.DCBlength) << row.what;
  }
}

TEST_F(SerialPlatformTest, CommStateRefusesWhatTheLineCannotDo) {
  Device dev(Open(pty.SlavePath()));
  ASSERT_TRUE(dev.Valid());
  DCB good{};
  ASSERT_TRUE(GetCommState(dev.Get(), &good));
  // A known good setting is put on the device first, so the checks after each refusal have
  // something definite to compare with.
  good.BaudRate = 9600;
  good.ByteSize = 8;
  ASSERT_TRUE(SetCommState(dev.Get(), &good));
  struct Row {
    const char* what;
    // Breaks exactly one field of a good DCB, so a refusal can only come from that field.
    void (*spoil)(DCB*);
  };
  const Row rows[] = {
      {"14400 baud", [](DCB* d) { d->BaudRate = 14400; }},
      {"4 data bits", [](DCB* d) { d->ByteSize = 4; }},
      {"9 data bits", [](DCB* d) { d->ByteSize = 9; }},
      {"parity 5", [](DCB* d) { d->Parity = 5; }},
      {"stop bits 3", [](DCB* d) { d->StopBits = 3; }},
      {"XON equals XOFF", [](DCB* d) { d->XoffChar = d->XonChar; }},
  };
  for (const Row& row : rows) {
    DCB dcb = good;
    row.spoil(&dcb);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SetCommState(dev.Get(), &dcb)) << row.what;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError()) << row.what;
    termios t{};
    // A refused setting must not be applied in part: the terminal still has to show 9600 baud and
    // eight data bits afterwards.
    ASSERT_EQ(0, tcgetattr(pty.Slave(), &t));
    EXPECT_EQ(static_cast<speed_t>(B9600), cfgetospeed(&t)) << row.what;
    EXPECT_EQ(static_cast<tcflag_t>(CS8), t.c_cflag & CSIZE) << row.what;
  }
}

TEST_F(SerialPlatformTest, ReadsReturnAtOnceWithWhatHasArrived) {
  Device dev(Open(pty.SlavePath()));
  ASSERT_TRUE(dev.Valid());
  SetTimeouts(dev.Get(), kReadAtOnce);
  BYTE buffer[16];
  DWORD done = 99;
  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(ReadFile(dev.Get(), buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(0u, done);
  EXPECT_LT(MsSince(start), 1000);

  ASSERT_TRUE(pty.Send(Bytes("hello")));
  EXPECT_EQ(Bytes("hello"), ReadUntil(dev.Get(), 5));
}

TEST_F(SerialPlatformTest, ReadTimeoutsBoundTheWait) {
  Device dev(Open(pty.SlavePath()));
  ASSERT_TRUE(dev.Valid());
  BYTE buffer[10];
  DWORD done = 0;

  // Nothing comes: the read ends at its total time-out.
  SetTimeouts(dev.Get(), {0, 0, 300, 0, 0});
  Clock::time_point start = Clock::now();
  ASSERT_TRUE(ReadFile(dev.Get(), buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(0u, done);
  EXPECT_GE(MsSince(start), testsupport::AtLeastMs(300));
  EXPECT_LT(MsSince(start), 5000);

  // Two bytes come, then silence: the interval time-out ends the read long
  // before its total time-out.
  SetTimeouts(dev.Get(), {50, 0, 20000, 0, 0});
  ASSERT_TRUE(pty.Send(Bytes("ab")));
  start = Clock::now();
  ASSERT_TRUE(ReadFile(dev.Get(), buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(2u, done);
  EXPECT_LT(MsSince(start), 10000);

  // "Any byte" form: returns as soon as one arrives.
  SetTimeouts(dev.Get(), {MAXDWORD, MAXDWORD, 20000, 0, 0});
  std::thread device([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pty.Send(Bytes("z"));
  });
  start = Clock::now();
  ASSERT_TRUE(ReadFile(dev.Get(), buffer, sizeof buffer, &done, nullptr));
  device.join();
  EXPECT_EQ(1u, done);
  EXPECT_EQ('z', buffer[0]);
  EXPECT_LT(MsSince(start), 10000);
}

TEST_F(SerialPlatformTest, WriteStopsAtItsTimeoutAndReportsWhatWentOut) {
  Device dev(Open(pty.SlavePath()));
  ASSERT_TRUE(dev.Valid());
  // The write limit is 0 * size + 300 ms, the same for any length.
  SetTimeouts(dev.Get(), {MAXDWORD, 0, 0, 0, 300});
  // The device reads nothing, so the pty fills up long before 1 MiB.
  std::vector<uint8_t> block(1 << 20);
  // 7 is odd, so the pattern runs through all 256 values before it repeats, and a lost or doubled
  // byte shifts what follows and is noticed.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
  DWORD done = 0;
  const Clock::time_point start = Clock::now();
  // A write that times out still succeeds; the caller learns of the shortfall only from done.
  ASSERT_TRUE(WriteFile(dev.Get(), block.data(), static_cast<DWORD>(block.size()), &done, nullptr));
  const int64_t took = MsSince(start);
  EXPECT_GT(done, 0u);
  EXPECT_LT(done, block.size());
  EXPECT_GE(took, 250);
  EXPECT_LT(took, 10000);

  // Every byte counted as written reaches the device, in order.
  std::vector<uint8_t> arrived = pty.Drain(300, 10000);
  // Too high a count would hide lost bytes, and too low a one would make a caller send some bytes
  // twice.
  ASSERT_EQ(done, arrived.size());
  EXPECT_TRUE(std::equal(arrived.begin(), arrived.end(), block.begin()));
}

TEST_F(SerialPlatformTest, WritesReturnOnlyAfterTheBytesWireTime) {
  const FrameRow rows[] = {
      {"96 bytes 8N1 at 9600", 9600, 8, NOPARITY, ONESTOPBIT, 96, 100'000'000},
      {"96 bytes 7E2 at 9600", 9600, 7, EVENPARITY, TWOSTOPBITS, 96, 110'000'000},
      {"24 bytes 8N1 at 2400", 2400, 8, NOPARITY, ONESTOPBIT, 24, 100'000'000},
  };
  Device dev(Open(pty.SlavePath()));
  ASSERT_TRUE(dev.Valid());
  for (const FrameRow& row : rows) {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(dev.Get(), &dcb)) << row.what;
    dcb = WithFrame(dcb, row);
    ASSERT_TRUE(SetCommState(dev.Get(), &dcb)) << row.what;
    // The write time-outs the serial link opens with.
    SetTimeouts(dev.Get(), {MAXDWORD, 0, 0, 20, 2000});
    std::vector<uint8_t> block(row.count);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 13 + 1);
    DWORD done = 0;
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(WriteFile(dev.Get(), block.data(), row.count, &done, nullptr)) << row.what;
    const int64_t took = MsSince(start);
    EXPECT_EQ(row.count, done) << row.what;
    // A pty takes bytes at once whatever its baud rate, so this delay has to come from the write
    // itself. Whole milliseconds are compared, with one to spare: 100 ms of wire time asks for at
    // least 99.
    EXPECT_GE(took, row.wireNanos / 1'000'000 - 1) << row.what;
    EXPECT_LT(took, 20 * static_cast<int64_t>(row.count) + 2000) << row.what;
    EXPECT_EQ(block, pty.Receive(row.count)) << row.what;
  }
}

TEST_F(SerialPlatformTest, AWriteLongerOnTheLineThanItsTimeoutEndsAtTheTimeout) {
  Device dev(Open(pty.SlavePath()));
  ASSERT_TRUE(dev.Valid());
  DCB dcb{};
  ASSERT_TRUE(GetCommState(dev.Get(), &dcb));
  dcb.BaudRate = 50;  // 100 bytes take 20 s on the line
  ASSERT_TRUE(SetCommState(dev.Get(), &dcb));
  // The 300 ms limit is far shorter than the wire time, so it must cut the wait for the line
  // short.
  SetTimeouts(dev.Get(), {MAXDWORD, 0, 0, 0, 300});
  const std::vector<uint8_t> block(100, 0x5A);
  DWORD done = 0;
  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(WriteFile(dev.Get(), block.data(), static_cast<DWORD>(block.size()), &done, nullptr));
  const int64_t took = MsSince(start);
  // All 100 bytes were handed to the terminal before the wait began, and they will still go out.
  // Reporting fewer would invite the caller to send them again.
  EXPECT_EQ(block.size(), done) << "queued bytes count as written";
  EXPECT_GE(took, 250);
  EXPECT_LT(took, 10000);
  EXPECT_EQ(block, pty.Receive(block.size()));
}

TEST_F(SerialPlatformTest, DeviceThatGoesAwayFailsTransfersWithACode) {
  Device dev(Open(pty.SlavePath()));
  ASSERT_TRUE(dev.Valid());
  SetTimeouts(dev.Get(), {MAXDWORD, 0, 0, 20, 2000});
  // Closing the master hangs up the slave, which is how a pulled adapter looks to the open handle.
  pty.CloseMaster();

  BYTE buffer[8] = {1, 2, 3};
  DWORD done = 0;
  const Clock::time_point start = Clock::now();
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(ReadFile(dev.Get(), buffer, sizeof buffer, &done, nullptr));
  // For the read any code will do, as long as the failure leaves one; for the write the exact code
  // is fixed.
  EXPECT_NE(ERROR_SUCCESS, GetLastError());
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(WriteFile(dev.Get(), buffer, 3, &done, nullptr));
  EXPECT_EQ(ERROR_IO_DEVICE, GetLastError());
  EXPECT_EQ(0u, done);
  COMSTAT stat{};
  EXPECT_FALSE(ClearCommError(dev.Get(), nullptr, &stat));
  // The write time-out alone would allow over two seconds. The calls together must end soon and
  // not keep retrying a dead device.
  EXPECT_LT(MsSince(start), 5000);
}

TEST_F(SerialPlatformTest, QueueCountsAndPurge) {
  Device dev(Open(pty.SlavePath()));
  ASSERT_TRUE(dev.Valid());
  SetTimeouts(dev.Get(), kReadAtOnce);
  ASSERT_TRUE(SetupComm(dev.Get(), 1024, 1024));
  ASSERT_TRUE(pty.Send(Bytes("12345")));
  COMSTAT stat{};
  DWORD errors = 99;
  const Clock::time_point start = Clock::now();
  // Bytes sent on the master side may take a moment to show up on the slave, so the count is
  // polled until all five are there or 2 s have passed.
  do {
    ASSERT_TRUE(ClearCommError(dev.Get(), &errors, &stat));
  } while (stat.cbInQue < 5 && MsSince(start) < 2000);
  EXPECT_EQ(5u, stat.cbInQue);
  EXPECT_EQ(0u, errors);
  // Both outputs are optional; a caller may only want the call to succeed.
  EXPECT_TRUE(ClearCommError(dev.Get(), nullptr, nullptr));

  ASSERT_TRUE(PurgeComm(dev.Get(), PURGE_TXCLEAR | PURGE_RXCLEAR));
  ASSERT_TRUE(ClearCommError(dev.Get(), &errors, &stat));
  EXPECT_EQ(0u, stat.cbInQue);
  BYTE buffer[8];
  DWORD done = 99;
  // Checks the purge by reading as well, since a count of zero alone would not prove that the
  // bytes are gone.
  ASSERT_TRUE(ReadFile(dev.Get(), buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(0u, done);
  // 0x10 lies outside the four purge flags, which take up bits 0 to 3. Unknown bits are refused
  // and not ignored.
  EXPECT_FALSE(PurgeComm(dev.Get(), 0x10));
}

TEST_F(SerialPlatformTest, CallsRefuseHandlesThatAreNotSerialDevices) {
  // A live handle of another kind. The serial calls have to look at what a handle stands for, not
  // just whether it is valid.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(nullptr, event);
  for (HANDLE h : {INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr), event}) {
    BYTE buffer[4] = {};
    DWORD done = 0;
    DCB dcb{};
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(ReadFile(h, buffer, 4, &done, nullptr));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_FALSE(WriteFile(h, buffer, 4, &done, nullptr));
    EXPECT_FALSE(GetCommState(h, &dcb));
    EXPECT_FALSE(ClearCommError(h, nullptr, nullptr));
  }
  CloseHandle(event);
}

TEST_F(SerialPlatformTest, ProbeOpensPresentFreeDevicesOnly) {
  ASSERT_TRUE(map.Link(2, pty.SlavePath()));
  ASSERT_TRUE(map.Link(5, map.Dir() + "/absent"));
  // Bytes waiting on the line survive the probe.
  ASSERT_TRUE(pty.Send(Bytes("xy")));

  // Asked before anything else has the port open: it is mapped and free, so the probe must
  // succeed.
  FILE* probe = PortProbeOpen("COM2", "r");
  ASSERT_NE(nullptr, probe) << errno;
  fclose(probe);

  // COM5 is mapped to a missing file and COM0 is no port at all. Both give null and must leave a
  // reason in errno.
  for (const char* absent : {"COM5", "COM0"}) {
    errno = 0;
    EXPECT_EQ(nullptr, PortProbeOpen(absent, "r")) << absent;
    EXPECT_NE(0, errno) << absent;
  }
  errno = 0;
  // The port is free at this point, so the refusal comes from the mode and not from the device.
  EXPECT_EQ(nullptr, PortProbeOpen("COM2", "w"));
  EXPECT_EQ(EINVAL, errno);

  Device dev(Open("COM2"));
  ASSERT_TRUE(dev.Valid());
  errno = 0;
  // A port held by an open handle is reported as busy, which lets a caller tell it from one that
  // is absent.
  EXPECT_EQ(nullptr, PortProbeOpen("COM2", "r"));
  EXPECT_EQ(EBUSY, errno);
  SetTimeouts(dev.Get(), kReadAtOnce);
  // The bytes sent at the start went through the probes and the open and are still there to be
  // read.
  EXPECT_EQ(Bytes("xy"), ReadUntil(dev.Get(), 2));
}

TEST_F(SerialPlatformTest, ProbeOfBuiltInPortsNeverBlocks) {
  // Nothing mapped: COM1..COM4 are /dev/ttyS0..3, fitted or not, with or
  // without carrier. Whatever they are, the probe answers promptly.
  const Clock::time_point start = Clock::now();
  for (const char* name : {"COM1", "COM2", "COM3", "COM4"}) {
    // Either result is accepted, since the ports fitted differ from machine to machine; only the
    // time taken is judged.
    if (FILE* f = PortProbeOpen(name, "r")) fclose(f);
  }
  EXPECT_LT(MsSince(start), 5000);
}
}  // namespace
