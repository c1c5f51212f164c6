// CComPort on pseudo-terminals reached through a temporary port map: the
// test plays the device on the master side.
#include "link/com_port.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/elapsed.h"
#include "support/pty_pair.h"

using testsupport::PtyPair;
using testsupport::ScopedPortMap;

namespace {
using testsupport::Clock;
using testsupport::MsSince;

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The refusal text for a second open on a port that is already open. OpenPort and OpenDevice are
// both held to it.
const char kAlreadyOpen[] = "打开一个串口设备时，串口设备已经打开。";

// The five line settings of a port, so that a test can compare them in one step. The codes are the
// Win32 ones, not the letters and floats that OpenPort takes: stop bits 1.0f reads back as
// ONESTOPBIT, which is 0.
struct Settings {
  int32_t port, baud, parity, dataBits, stopBits;
  bool operator==(const Settings& o) const {
    return port == o.port && baud == o.baud && parity == o.parity && dataBits == o.dataBits && stopBits == o.stopBits;
  }
};
// What the getters report before an open has succeeded and after ClosePort. A failed write is
// different: it closes the port but keeps the settings, because ReopenPort needs them.
const Settings kUnset{-1, -1, -1, -1, -1};

// The values fill Settings by position and share one type, so a swapped pair would still compile.
// Keep the order of the members.
Settings SettingsOf(const CComPort& p) { return {p.Port(), p.BaudRate(), p.Parity(), p.DataBits(), p.StopBits()}; }

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Settings. Without it a failed comparison would print raw bytes.
void PrintTo(const Settings& s, std::ostream* os) {
  *os << "{" << s.port << ", " << s.baud << ", " << s.parity << ", " << s.dataBits << ", " << s.stopBits << "}";
}

// Reads from the port until count bytes are in or timeoutMs has passed.
std::vector<uint8_t> ReadUntil(CComPort& port, size_t count, int timeoutMs = 2000) {
  std::vector<uint8_t> got(count);
  size_t have = 0;
  const Clock::time_point start = Clock::now();
  while (have < count && MsSince(start) < timeoutMs) {
    // Each read asks for the rest alone and appends behind what is there: with 2 of 4 bytes in,
    // the next call asks for 2 at offset 2. A return of 0 means nothing has come yet.
    int32_t n = port.ReadData(got.data() + have, static_cast<int32_t>(count - have));
    // Leave before the sum below: -1 cast to size_t would wrap and make have useless as an offset.
    if (n < 0) break;
    have += static_cast<size_t>(n);
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // After a time-out or a failed read the result is shorter than count, so the caller's comparison
  // fails and shows the bytes that did come.
  got.resize(have);
  return got;
}

// Reads return at once with what has come; a write may take 20 ms a byte
// plus 2 s.
void ExpectTheOpensTimeouts(const CComPort& port) {
  COMMTIMEOUTS timeouts{};
  ASSERT_TRUE(GetCommTimeouts(port.GetHandle(), &timeouts));
  // These three values work together: MAXDWORD with a zero multiplier and a zero constant is the
  // Win32 way to ask for reads that return at once. With a constant above 0 an empty read would
  // wait.
  EXPECT_EQ(MAXDWORD, timeouts.ReadIntervalTimeout);
  EXPECT_EQ(0u, timeouts.ReadTotalTimeoutMultiplier);
  EXPECT_EQ(0u, timeouts.ReadTotalTimeoutConstant);
  // For a 4-byte frame this allows 4 * 20 + 2000 = 2080 ms.
  EXPECT_EQ(20u, timeouts.WriteTotalTimeoutMultiplier);
  EXPECT_EQ(2000u, timeouts.WriteTotalTimeoutConstant);
}

// Gives each test its own port map and pseudo-terminal, with COM3 of the map leading to the slave
// side. Tests that need further ports add their links to the same map.
class ComPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.Ok()) << pty.Error();
    ASSERT_TRUE(map.Ok());
    ASSERT_TRUE(map.Link(3, pty.SlavePath()));
  }
  // Opens COM3 the way the window does.
  void OpenCom3(CComPort& port, int32_t baud = 115200) {
    // A failed ASSERT leaves this helper, not the test that called it; the test then runs on with
    // a closed port and fails at its next steps.
    ASSERT_TRUE(port.OpenPort(3, 1024, baud, 'n', 8, 1.0f)) << port.GetErrorText();
  }
  // Reads the settings through the test's own slave descriptor. They belong to the terminal and
  // not to a descriptor, so what CComPort sets on its handle shows here. EXPECT is used because
  // ASSERT cannot leave a function that returns a value.
  termios SlaveSettings() {
    termios t{};
    EXPECT_EQ(0, tcgetattr(pty.Slave(), &t));
    return t;
  }
  ScopedPortMap map;
  PtyPair pty;
};

// Rows with two bad arguments fix which one is reported. The order is port, baud rate, data bits,
// queue size, parity, stop bits: queue -5 together with parity 'x' must name -5. A change in the
// order of the checks changes the text the user sees.
TEST_F(ComPortTest, OpenPortChecksArgumentsInOrder) {
  struct Row {
    const char* what;
    int32_t port, queue, baud;
    char parity;
    int32_t dataBits;
    float stopBits;
    const char* message;
  };
  const Row rows[] = {
      {"port 0", 0, 1024, 9600, 'n', 8, 1.0f, "打开一个串口设备时，端口错误！端口：0。"},
      {"port 51", 51, 1024, 9600, 'n', 8, 1.0f, "打开一个串口设备时，端口错误！端口：51。"},
      {"port 0 before bad baud", 0, 1024, 14400, 'n', 8, 1.0f, "打开一个串口设备时，端口错误！端口：0。"},
      {"baud 14400", 3, 1024, 14400, 'n', 8, 1.0f, "打开一个串口设备时，每秒位数错误！位数：14400。"},
      {"baud before data bits", 3, 1024, 600, 'n', 9, 1.0f, "打开一个串口设备时，每秒位数错误！位数：600。"},
      {"data bits 4", 3, 1024, 9600, 'n', 4, 1.0f, "打开一个串口设备时，数据位错误！位数：4。"},
      {"data bits before queue", 3, 0, 9600, 'n', 9, 1.0f, "打开一个串口设备时，数据位错误！位数：9。"},
      {"queue 0", 3, 0, 9600, 'n', 8, 1.0f, "打开一个串口设备时，收发缓存大小错误！位数：0。"},
      {"queue before parity", 3, -5, 9600, 'x', 8, 1.0f, "打开一个串口设备时，收发缓存大小错误！位数：-5。"},
      {"parity x", 3, 1024, 9600, 'x', 8, 1.0f, "打开一个串口设备时，奇偶校验错误！校验：x。"},
      {"parity before stop bits", 3, 1024, 9600, 'q', 8, 1.2f, "打开一个串口设备时，奇偶校验错误！校验：q。"},
      {"stop bits 1.2", 3, 1024, 9600, 'n', 8, 1.2f, "打开一个串口设备时，停止位错误！位数：1.2。"},
      {"stop bits 0", 3, 1024, 9600, 'n', 8, 0.0f, "打开一个串口设备时，停止位错误！位数：0.0。"},
  };
  for (const Row& row : rows) {
    // A new port for each row, so that neither text nor settings can be left over from the row
    // before.
    CComPort port;
    EXPECT_FALSE(port.OpenPort(row.port, row.queue, row.baud, row.parity, row.dataBits, row.stopBits)) << row.what;
    EXPECT_STREQ(row.message, port.GetErrorText()) << row.what;
    EXPECT_FALSE(port.IsOpen()) << row.what;
    EXPECT_EQ(kUnset, SettingsOf(port)) << row.what;
  }
}

// Two kinds of refusal on an open port. Valid arguments meet the already-open check, while port 0
// is still reported as a bad port, so the port number is checked before the open state. Neither
// may touch the handle or the stored settings.
TEST_F(ComPortTest, RefusedOpenLeavesAnOpenPortWorking) {
  CComPort port;
  OpenCom3(port);
  const Settings before = SettingsOf(port);
  EXPECT_FALSE(port.OpenPort(3, 1024, 115200, 'n', 8, 1.0f));
  EXPECT_STREQ(kAlreadyOpen, port.GetErrorText());
  EXPECT_FALSE(port.OpenPort(0, 1024, 115200, 'n', 8, 1.0f));
  EXPECT_STREQ("打开一个串口设备时，端口错误！端口：0。", port.GetErrorText());
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(before, SettingsOf(port));

  const BYTE out[] = {'p', 'i', 'n', 'g'};
  EXPECT_EQ(4, port.WriteData(out, 4, false));
  EXPECT_EQ(Bytes("ping"), pty.Receive(4));
  ASSERT_TRUE(pty.Send(Bytes("pong")));
  EXPECT_EQ(Bytes("pong"), ReadUntil(port, 4));
}

TEST_F(ComPortTest, OpenSetsARawLineWithoutFlowControl) {
  CComPort port;
  OpenCom3(port);
  // The extra parentheses keep the macro from splitting its argument at the commas inside the
  // braces.
  EXPECT_EQ((Settings{3, 115200, NOPARITY, 8, ONESTOPBIT}), SettingsOf(port));
  EXPECT_EQ(1024, port.BufferSize());
  const termios t = SlaveSettings();
  EXPECT_EQ(static_cast<speed_t>(B115200), cfgetospeed(&t));
  EXPECT_EQ(static_cast<tcflag_t>(CS8), t.c_cflag & CSIZE);
  EXPECT_EQ(0u, t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
  EXPECT_EQ(CLOCAL | CREAD, t.c_cflag & (CLOCAL | CREAD));
  // Each of these input flags would alter or swallow bytes: ICRNL turns 0x0D into 0x0A, and IXON
  // takes 0x11 and 0x13 for itself. In the same way ISIG would act on 0x03 and OPOST could rewrite
  // line ends on the way out.
  EXPECT_EQ(0u, t.c_iflag & (IXON | IXOFF | ICRNL | INPCK));
  EXPECT_EQ(0u, t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_EQ(0u, t.c_oflag & OPOST);
  // With VMIN and VTIME both 0 the terminal itself never holds a read back; a read gives what is
  // queued or nothing. Any waiting is then up to the port's time-outs.
  EXPECT_EQ(0, t.c_cc[VMIN]);
  EXPECT_EQ(0, t.c_cc[VTIME]);

  // Raw both ways: line ends and control characters pass unchanged.
  const BYTE out[] = {'\n', '\r', 0x03, 0x11, 0x13, 0xFF};
  EXPECT_EQ(6, port.WriteData(out, 6, false));
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), pty.Receive(6));
  ASSERT_TRUE(pty.Send(out, 6));
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), ReadUntil(port, 6));
}

TEST_F(ComPortTest, LineSettingsReachTheDevice) {
  struct Row {
    int32_t baud;
    char parity;
    float stopBits;
    speed_t speed;
    int32_t parityCode;
    int32_t stopCode;
  };
  // The parity letters come in both cases, since OpenPort takes either. The stored code is the
  // Win32 constant: 'E' with 2.0f reads back as EVENPARITY and TWOSTOPBITS.
  const Row rows[] = {
      {110, 'n', 1.0f, B110, NOPARITY, ONESTOPBIT},
      {921600, 'E', 2.0f, B921600, EVENPARITY, TWOSTOPBITS},
      {9600, 'o', 1.5f, B9600, ODDPARITY, ONE5STOPBITS},
      {57600, 'S', 1.0f, B57600, SPACEPARITY, ONESTOPBIT},
  };
  for (const Row& row : rows) {
    // The port goes out of scope at the end of each round and must let go of COM3 there, or the
    // next row's open would be denied.
    CComPort port;
    ASSERT_TRUE(port.OpenPort(3, 1024, row.baud, row.parity, 8, row.stopBits)) << port.GetErrorText();
    EXPECT_EQ((Settings{3, row.baud, row.parityCode, 8, row.stopCode}), SettingsOf(port));
    const termios t = SlaveSettings();
    EXPECT_EQ(row.speed, cfgetospeed(&t)) << row.baud;
    // termios has a single flag for more than one stop bit, so 1.5 and 2 both show as CSTOPB. The
    // difference between them is kept in the port's own settings.
    EXPECT_EQ(row.stopCode != ONESTOPBIT, (t.c_cflag & CSTOPB) != 0) << row.baud;
  }
}

// Windows takes names from COM10 up only with the device prefix, so the step from one digit to two
// is a boundary for the name lookup. The two ports are open together and send different words,
// which shows a mix-up as well as a failed open.
TEST_F(ComPortTest, PortsNineAndTenOpenTheirMappedDevices) {
  PtyPair nine;
  PtyPair ten;
  ASSERT_TRUE(nine.Ok() && ten.Ok());
  ASSERT_TRUE(map.Link(9, nine.SlavePath()));
  ASSERT_TRUE(map.Link(10, ten.SlavePath()));
  CComPort portNine;
  CComPort portTen;
  ASSERT_TRUE(portNine.OpenPort(9, 1024, 9600, 'n', 8, 1.0f)) << portNine.GetErrorText();
  ASSERT_TRUE(portTen.OpenPort(10, 1024, 9600, 'n', 8, 1.0f)) << portTen.GetErrorText();
  const BYTE a[] = {'n', 'i', 'n', 'e'};
  const BYTE b[] = {'t', 'e', 'n'};
  EXPECT_EQ(4, portNine.WriteData(a, 4, false));
  EXPECT_EQ(3, portTen.WriteData(b, 3, false));
  EXPECT_EQ(Bytes("nine"), nine.Receive(4));
  EXPECT_EQ(Bytes("ten"), ten.Receive(3));
}

TEST_F(ComPortTest, SecondOpenIsDeniedUntilTheFirstCloses) {
  CComPort first;
  CComPort second;
  OpenCom3(first);
  EXPECT_FALSE(second.OpenPort(3, 1024, 9600, 'n', 8, 1.0f));
  // Error 5 is ERROR_ACCESS_DENIED: an open port holds its device for itself.
  EXPECT_STREQ("打开一个串口设备时，创建串口句柄错误！错误：5", second.GetErrorText());
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(kUnset, SettingsOf(second));
  first.ClosePort();
  // The object that was refused is used again here, so a failed open must leave it ready for
  // another try.
  EXPECT_TRUE(second.OpenPort(3, 1024, 9600, 'n', 8, 1.0f)) << second.GetErrorText();
}

// Two stages of an open that can fail after the arguments have passed. COM7 leads to a path that
// does not exist, so creating the handle fails with 2 (ERROR_FILE_NOT_FOUND). COM8 leads to a
// plain file: the handle is made, then reading the line settings fails with 50
// (ERROR_NOT_SUPPORTED), and the handle must be given back.
TEST_F(ComPortTest, DeviceFailuresDuringOpenCloseThePort) {
  ASSERT_TRUE(map.Link(7, map.Dir() + "/unplugged"));
  ASSERT_TRUE(map.Link(8, map.MakeFile("not-a-terminal")));
  struct Row {
    int32_t port;
    const char* message;
  };
  const Row rows[] = {
      {7, "打开一个串口设备时，创建串口句柄错误！错误：2"},
      // Opens, but has no line settings (ENOTTY).
      {8, "打开一个串口设备时，获得串口设置信息错误！错误：50"},
  };
  for (const Row& row : rows) {
    for (int attempt = 0; attempt < 2; ++attempt) {  // the second shows the first let go of the device
      CComPort port;
      EXPECT_FALSE(port.OpenPort(row.port, 1024, 9600, 'n', 8, 1.0f)) << row.port;
      EXPECT_STREQ(row.message, port.GetErrorText()) << row.port;
      EXPECT_FALSE(port.IsOpen()) << row.port;
      EXPECT_EQ(kUnset, SettingsOf(port)) << row.port;
    }
  }
}

TEST_F(ComPortTest, ReadsReturnWhatHasArrivedAtOnce) {
  CComPort port;
  OpenCom3(port);
  BYTE buffer[64];
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(0, port.ReadData(buffer, sizeof buffer));
  // A size of 0 is valid and gives 0; a negative size is an error and gives -1.
  EXPECT_EQ(0, port.ReadData(buffer, 0));
  EXPECT_LT(MsSince(start), 1000);

  ASSERT_TRUE(pty.Send(Bytes("hello")));
  EXPECT_EQ(Bytes("hello"), ReadUntil(port, 5));
}

TEST_F(ComPortTest, OpenDiscardsWhatArrivedBefore) {
  // The line is still in its fresh (line-by-line) mode, so send a whole line.
  ASSERT_TRUE(pty.Send(Bytes("stale\n")));
  int queued = 0;
  const Clock::time_point start = Clock::now();
  while (queued < 6 && MsSince(start) < 2000) {
    // Polls until the bytes sit in the slave's input queue. An open made earlier could find the
    // queue empty, and the 0 read at the end would then prove nothing.
    ASSERT_EQ(0, ioctl(pty.Slave(), FIONREAD, &queued));
    if (queued < 6) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(6, queued);
  CComPort port;
  OpenCom3(port);
  BYTE buffer[16];
  EXPECT_EQ(0, port.ReadData(buffer, sizeof buffer));
}

// Each call but the last of its kind has more than one fault, which fixes the order: buffer, then
// size, then whether the port is open. ReadData(nullptr, -1) on a closed port must complain about
// the buffer. One port serves all rows, so each failure must also replace the text of the one
// before.
TEST_F(ComPortTest, TransferArgumentChecks) {
  CComPort port;
  BYTE buffer[4] = {};
  // Closed port: the argument checks come first.
  struct Call {
    const char* message;
    int32_t (*call)(CComPort&, BYTE*);
  };
  const Call calls[] = {
      {"往串口设备读数据时，输出数据缓存为空。", [](CComPort& p, BYTE*) { return p.ReadData(nullptr, -1); }},
      {"往串口设备读数据时，获取数据的大小错误，大小：-1", [](CComPort& p, BYTE* b) { return p.ReadData(b, -1); }},
      {"往串口设备读数据时，串口设备还没有打开。", [](CComPort& p, BYTE* b) { return p.ReadData(b, 4); }},
      {"往串口设备写数据时，输入数据缓存为空。", [](CComPort& p, BYTE*) { return p.WriteData(nullptr, -1, true); }},
      {"往串口设备写数据时，输入数据大小错误，大小：-7", [](CComPort& p, BYTE* b) { return p.WriteData(b, -7, false); }},
      {"往串口设备写数据时，串口设备还没有打开。", [](CComPort& p, BYTE* b) { return p.WriteData(b, 4, false); }},
  };
  for (const Call& c : calls) {
    EXPECT_EQ(-1, c.call(port, buffer)) << c.message;
    EXPECT_STREQ(c.message, port.GetErrorText());
  }
}

TEST_F(ComPortTest, WritesReachTheDevice) {
  CComPort port;
  OpenCom3(port);
  const BYTE frame[] = {0xAA, 0x02, 0x30, 0x30};
  EXPECT_EQ(4, port.WriteData(frame, 4, false));
  EXPECT_EQ(std::vector<uint8_t>(frame, frame + 4), pty.Receive(4));

  // Empty writes succeed with 0 in both modes; with the flag set, the loop must end at once rather
  // than wait for progress.
  EXPECT_EQ(0, port.WriteData(frame, 0, true));
  EXPECT_EQ(0, port.WriteData(frame, 0, false));

  std::vector<uint8_t> block(4096);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(4096, port.WriteData(block.data(), 4096, true));
  // The line keeps order: anything the empty writes sent would come ahead of the block.
  EXPECT_EQ(block, pty.Receive(block.size()));
}

TEST_F(ComPortTest, UntilAllKeepsWritingAfterShortWrites) {
  CComPort port;
  OpenCom3(port);
  // A short write time-out and a device that reads slowly: single writes
  // come back short, the loop pauses and carries on until all is out.
  ASSERT_TRUE(port.SetTimeouts(0, 0, 0, 0, 100));
  std::vector<uint8_t> block(64 * 1024);
  // 13 is odd, so each run of 256 bytes holds every value once, in a mixed order: 1, 14, 27 and so
  // on. Bytes that are lost or swapped show up in the comparison.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 13 + 1);
  std::vector<uint8_t> arrived;
  std::thread device([&] {
    const Clock::time_point start = Clock::now();
    // The limit of 20 s ends the thread even if bytes go missing; without it the join below could
    // wait for good.
    while (arrived.size() < block.size() && MsSince(start) < 20000) {
      std::vector<uint8_t> piece = pty.Receive(4096, 200);
      arrived.insert(arrived.end(), piece.begin(), piece.end());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const int32_t written = port.WriteData(block.data(), static_cast<int32_t>(block.size()), true);
  // The device thread fills arrived, so it must have ended before the vector is read here.
  device.join();
  EXPECT_EQ(static_cast<int32_t>(block.size()), written) << port.GetErrorText();
  EXPECT_EQ(block, arrived);
  EXPECT_TRUE(port.IsOpen());
}

TEST_F(ComPortTest, UntilAllGivesUpOnADeviceThatTakesNothing) {
  CComPort port;
  OpenCom3(port);
  ASSERT_TRUE(port.SetTimeouts(0, 0, 0, 0, 100));
  // 1 MiB is far more than a pseudo-terminal buffers, and nobody reads the master side. The first
  // writes may take some bytes, then progress stops.
  std::vector<uint8_t> block(1 << 20, 0x55);
  const Clock::time_point start = Clock::now();
  const int32_t written = port.WriteData(block.data(), static_cast<int32_t>(block.size()), true);
  // Giving up is not a failed write: the result is the count that went out, not -1, and the port
  // stays open. The caller has to compare the count with the size it asked for.
  EXPECT_GE(written, 0);
  EXPECT_LT(written, static_cast<int32_t>(block.size()));
  EXPECT_LT(MsSince(start), 20000);
  EXPECT_TRUE(port.IsOpen());
}

TEST_F(ComPortTest, FailedWriteReleasesThePortAndReopenFindsItAgain) {
  PtyPair first;
  ASSERT_TRUE(first.Ok());
  ASSERT_TRUE(map.Link(10, first.SlavePath()));
  CComPort port;
  ASSERT_TRUE(port.OpenPort(10, 1024, 9600, 'n', 8, 1.0f)) << port.GetErrorText();
  const Settings opened = SettingsOf(port);

  // With the master gone, writes on the slave fail with an I/O error, reported as 1117
  // (ERROR_IO_DEVICE).
  first.CloseMaster();  // the unit is unplugged
  const BYTE frame[] = {0xAA, 0x02, 0x35, 0x35};
  EXPECT_EQ(-1, port.WriteData(frame, 4, false));
  EXPECT_STREQ("往串口设备写数据时，写数据错误，错误：1117", port.GetErrorText());
  EXPECT_FALSE(port.IsOpen());
  // The handle is gone but the settings stay, and ReopenPort works from them. Clearing them on a
  // failed write would leave it nothing to open.
  EXPECT_EQ(opened, SettingsOf(port));

  // A reopen that fails must keep the settings too, so that it can be tried again until the device
  // is back.
  ASSERT_TRUE(map.Link(10, map.Dir() + "/gone"));
  EXPECT_FALSE(port.ReopenPort());
  EXPECT_STREQ("打开一个串口设备时，创建串口句柄错误！错误：2", port.GetErrorText());
  EXPECT_EQ(opened, SettingsOf(port));

  PtyPair second;  // plugged in again, behind the same name
  ASSERT_TRUE(second.Ok());
  // ReopenPort looks COM10 up in the map again, so it reaches the new terminal behind the old
  // name.
  ASSERT_TRUE(map.Link(10, second.SlavePath()));
  ASSERT_TRUE(port.ReopenPort()) << port.GetErrorText();
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(opened, SettingsOf(port));
  EXPECT_EQ(4, port.WriteData(frame, 4, false));
  EXPECT_EQ(std::vector<uint8_t>(frame, frame + 4), second.Receive(4));

  // Reopening an open port lets go of it first: the device stays usable.
  ASSERT_TRUE(port.ReopenPort()) << port.GetErrorText();
  EXPECT_EQ(4, port.WriteData(frame, 4, false));
  EXPECT_EQ(std::vector<uint8_t>(frame, frame + 4), second.Receive(4));
}

// A device named by its path needs no port map, and a reopen (after a failed
// write, say) reaches that same device, whatever COM1 of the map names.
TEST_F(ComPortTest, ADevicePathOpensAndReopensThatDevice) {
  PtyPair other;
  ASSERT_TRUE(other.Ok());
  // COM1 gets a live terminal of its own, so a reopen that went by number instead of by path would
  // succeed there and be caught by the Drain check below.
  ASSERT_TRUE(map.Link(1, other.SlavePath()));
  CComPort port;
  ASSERT_TRUE(port.OpenDevice(pty.SlavePath().c_str(), 1024, 57600, 'n', 8, 1.0f)) << port.GetErrorText();
  EXPECT_EQ(pty.SlavePath(), port.Device());
  EXPECT_EQ((Settings{-1, 57600, 0, 8, 0}), SettingsOf(port)) << "no COM number";
  const BYTE frame[] = {0xAA, 0x02, 0x35, 0x35};
  ASSERT_TRUE(port.ReopenPort()) << port.GetErrorText();
  EXPECT_EQ(4, port.WriteData(frame, 4, false));
  EXPECT_EQ(std::vector<uint8_t>(frame, frame + 4), pty.Receive(4));
  EXPECT_TRUE(other.Drain(50, 200).empty()) << "the reopen went to COM1";

  EXPECT_FALSE(port.OpenDevice(pty.SlavePath().c_str(), 1024, 57600, 'n', 8, 1.0f));
  EXPECT_STREQ(kAlreadyOpen, port.GetErrorText());
  EXPECT_EQ(pty.SlavePath(), port.Device()) << "a refused second open keeps the first device";
  port.ClosePort();
  EXPECT_STREQ("", port.Device());

  struct Row {
    const char* what;
    std::string device;
    int32_t baud;
    const char* message;
  };
  // An empty name and one of 5000 characters, beyond the 4096 that Linux allows for a path, are
  // refused as names before any device is tried. A refusal at any of these stages must leave
  // Device() empty.
  const Row rows[] = {
      {"no name", "", 9600, "打开一个串口设备时，设备名错误！"},
      {"a name longer than any path", std::string(5000, 'x'), 9600, "打开一个串口设备时，设备名错误！"},
      {"bad baud", pty.SlavePath(), 14400, "打开一个串口设备时，每秒位数错误！位数：14400。"},
      {"nothing there", map.Dir() + "/gone", 9600, "打开一个串口设备时，创建串口句柄错误！错误：2"},
  };
  for (const Row& row : rows) {
    CComPort refused;
    EXPECT_FALSE(refused.OpenDevice(row.device.c_str(), 1024, row.baud, 'n', 8, 1.0f)) << row.what;
    EXPECT_STREQ(row.message, refused.GetErrorText()) << row.what;
    EXPECT_FALSE(refused.IsOpen()) << row.what;
    EXPECT_EQ(kUnset, SettingsOf(refused)) << row.what;
    EXPECT_STREQ("", refused.Device()) << row.what;
  }
}

// A reopened handle starts with the system's time-outs and the adapter's
// own line settings; a reopen must set both again, or a read waits for
// every byte it asks for.
TEST_F(ComPortTest, ReopenSetsTheLineAndTheTimeoutsAgain) {
  CComPort port;
  ASSERT_TRUE(port.OpenPort(3, 1024, 9600, 'n', 8, 1.0f)) << port.GetErrorText();
  // All zeros means no time-outs, so a read would wait for its full size. The reopen must go back
  // to the open's values and not keep these; otherwise the read at the end would hang.
  ASSERT_TRUE(port.SetTimeouts(0, 0, 0, 0, 0)) << port.GetErrorText();
  ASSERT_TRUE(port.ReopenPort()) << port.GetErrorText();

  ExpectTheOpensTimeouts(port);
  DCB dcb{};
  ASSERT_TRUE(GetCommState(port.GetHandle(), &dcb));
  EXPECT_EQ(9600u, dcb.BaudRate);
  EXPECT_EQ(1u, dcb.fAbortOnError);

  BYTE buffer[16];
  EXPECT_EQ(0, port.ReadData(buffer, sizeof buffer)) << "a read on the reopened port waited";
}

// Unlike a failed write, a failed read leaves the port open, so a caller that wants a fresh handle
// has to close or reopen it.
TEST_F(ComPortTest, FailedReadKeepsThePortOpen) {
  CComPort port;
  OpenCom3(port);
  pty.CloseMaster();
  BYTE buffer[16];
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(-1, port.ReadData(buffer, sizeof buffer));
  EXPECT_LT(MsSince(start), 2000);
  const std::string text = port.GetErrorText();
  const std::string prefix = "往串口设备读数据时，读数据错误，错误：";
  // rfind from position 0 matches at the start or not at all, so this is a starts-with check. The
  // error number after the prefix is left open, apart from not being 0.
  ASSERT_EQ(0u, text.rfind(prefix, 0)) << text;
  EXPECT_NE("0", text.substr(prefix.size()));
  EXPECT_TRUE(port.IsOpen());
}

TEST_F(ComPortTest, SetTimeoutsChecksAndApplies) {
  CComPort port;
  EXPECT_FALSE(port.SetTimeouts(0, 0, 0, 20, 2000));
  EXPECT_STREQ("设置串口设备读写超时的参数时，串口设备还没有打开。", port.GetErrorText());

  OpenCom3(port);
  // A negative value refuses the whole call, and the text lists all five values, not just the bad
  // ones.
  EXPECT_FALSE(port.SetTimeouts(1, -2, 3, 4, -5));
  EXPECT_STREQ(
      "设置串口设备读写超时的参数时，参数错误，ReadIntervalTimeout = 1, ReadTotalTimeoutMultiplier = -2, "
      "ReadTotalTimeoutConstant = 3, WriteTotalTimeoutMultiplier = 4, WriteTotalTimeoutConstant = -5",
      port.GetErrorText());
  // Nothing changed: the open's time-outs stand, so reads still return at
  // once (a read that waited for its bytes would never return here).
  ExpectTheOpensTimeouts(port);
  BYTE buffer[8];
  EXPECT_EQ(0, port.ReadData(buffer, sizeof buffer));

  // Multiplier 0 and constant 300 give a total of 300 ms whatever the size. Running out of time is
  // no error: the read returns 0, not -1.
  ASSERT_TRUE(port.SetTimeouts(0, 0, 300, 20, 2000));
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(0, port.ReadData(buffer, sizeof buffer));
  EXPECT_GE(MsSince(start), testsupport::AtLeastMs(300));
}

TEST_F(ComPortTest, ClosePortClearsEverything) {
  CComPort port;
  // Leaves an error text behind, so that closing a port that was never open has something to
  // clear.
  EXPECT_FALSE(port.OpenPort(0, 1024, 9600, 'n', 8, 1.0f));
  port.ClosePort();  // closed already
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(kUnset, SettingsOf(port));
  EXPECT_STREQ("", port.GetErrorText());

  OpenCom3(port);
  EXPECT_FALSE(port.OpenPort(3, 1024, 9600, 'n', 8, 1.0f));
  port.ClosePort();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(INVALID_HANDLE_VALUE, port.GetHandle());
  EXPECT_EQ(kUnset, SettingsOf(port));
  const char* text = port.GetErrorText();
  // Checks 1024 bytes and not just the first, since the whole text buffer is to be zeroed.
  // GetErrorText must therefore point to at least that many readable bytes.
  EXPECT_TRUE(std::all_of(text, text + 1024, [](char c) { return c == 0; }));
  // The device is free for the next user.
  CComPort next;
  OpenCom3(next);
}

TEST_F(ComPortTest, LineControlsNeedAnOpenPort) {
  CComPort port;
  struct Row {
    const char* message;
    bool (*call)(CComPort&);
  };
  // The first row has a bad size on a closed port and gets the size message, so SetBufferSizes
  // checks its arguments before the open state.
  const Row rows[] = {
      {"设置串口设备读写缓存的大小时，参数错误，ReadBufferSize = 0, WriteBufferSize = 4096",
       [](CComPort& p) { return p.SetBufferSizes(0, 4096); }},
      {"设置串口设备读写缓存的大小时，串口设备还没有打开。", [](CComPort& p) { return p.SetBufferSizes(4096, 4096); }},
      {"设置校验错误处理时，串口设备还没有打开。", [](CComPort& p) { return p.SetParityErrorHandling(1, 1, '?'); }},
      {"设置硬件流控制时，串口设备还没有打开。", [](CComPort& p) { return p.SetHardwareFlowControl(2, 1, 1, 0, 0); }},
      {"设置软件流控制时，串口设备还没有打开。",
       [](CComPort& p) { return p.SetSoftwareFlowControl(1, 1, 1, 0, 0x11, 0x13, 0, 0, 2048, 512); }},
  };
  for (const Row& row : rows) {
    EXPECT_FALSE(row.call(port)) << row.message;
    EXPECT_STREQ(row.message, port.GetErrorText());
  }
  DWORD errors = 0;
  COMSTAT stat{};
  EXPECT_FALSE(port.ClearErrors(&errors, &stat));
}

TEST_F(ComPortTest, LineControlsOnAnOpenPort) {
  CComPort port;
  OpenCom3(port);
  EXPECT_TRUE(port.SetBufferSizes(4096, 2048)) << port.GetErrorText();
  EXPECT_TRUE(port.SetParityErrorHandling(1, 0, '?')) << port.GetErrorText();

  ASSERT_TRUE(port.SetHardwareFlowControl(RTS_CONTROL_HANDSHAKE, 1, DTR_CONTROL_ENABLE, 0, 0)) << port.GetErrorText();
  // The handshake mode for RTS shows as CRTSCTS on the terminal, and the disable mode below must
  // clear it again.
  EXPECT_NE(0u, SlaveSettings().c_cflag & CRTSCTS);
  ASSERT_TRUE(port.SetHardwareFlowControl(RTS_CONTROL_DISABLE, 0, DTR_CONTROL_DISABLE, 0, 0));
  EXPECT_EQ(0u, SlaveSettings().c_cflag & CRTSCTS);

  ASSERT_TRUE(port.SetSoftwareFlowControl(1, 1, 1, 0, 0x11, 0x13, 0, 0, 2048, 512)) << port.GetErrorText();
  termios t = SlaveSettings();
  EXPECT_EQ(IXON | IXOFF, t.c_iflag & (IXON | IXOFF));
  EXPECT_EQ(0x11, t.c_cc[VSTART]);
  EXPECT_EQ(0x13, t.c_cc[VSTOP]);
  // The driver refuses equal XON and XOFF characters.
  EXPECT_FALSE(port.SetSoftwareFlowControl(0, 0, 1, 0, 0x11, 0x11, 0, 0, 2048, 512));
  // Error 87 is ERROR_INVALID_PARAMETER. The refused call asked for both directions off, yet the
  // flags set before it must still stand.
  EXPECT_STREQ("设置软件流控制时，设置串口设置信息错误！错误：87", port.GetErrorText());
  EXPECT_EQ(IXON | IXOFF, SlaveSettings().c_iflag & (IXON | IXOFF));

  // Starts at a value other than 0, so the check at the end shows that ClearErrors really wrote
  // it.
  DWORD errors = 99;
  COMSTAT stat{};
  EXPECT_FALSE(port.ClearErrors(nullptr, &stat));
  EXPECT_FALSE(port.ClearErrors(&errors, nullptr));
  ASSERT_TRUE(pty.Send(Bytes("abc")));
  const Clock::time_point start = Clock::now();
  // ClearErrors reports the waiting bytes in cbInQue without taking them, so it can be polled
  // until all three have crossed the terminal.
  do {
    ASSERT_TRUE(port.ClearErrors(&errors, &stat));
  } while (stat.cbInQue < 3 && MsSince(start) < 2000);
  EXPECT_EQ(3u, stat.cbInQue);
  EXPECT_EQ(0u, errors);
}
}  // namespace
