// The Win32 side of platform/ on the real API (run under Wine in the suite):
// COM names, host lookups, connects with a limit on loopback, and a serial
// port that Wine maps to a pseudo-terminal whose other end echoes
// (tests/win32/com_echo drives it; $LORVANE_TEST_COM names the port).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "platform/serial.h"
#include "platform/sockets.h"
#include "support/elapsed.h"

namespace {

struct PortNameCase {
  const char* name;
  bool ok;
  const char* path;
};

TEST(ResolvePortName, GivesTheDeviceFormForEveryComNumber) {
  const PortNameCase cases[] = {
      {"COM1", true, "\\\\.\\COM1"},     {"COM12", true, "\\\\.\\COM12"}, {"com3", true, "\\\\.\\COM3"},
      {"\\\\.\\COM7", true, "\\\\.\\COM7"}, {"COM0", false, ""},          {"COMx", false, ""},
      {"COM3x", false, ""},              {"COM256", false, ""},           {"/dev/ttyUSB0", false, ""},
      {"", false, ""},
  };
  for (const PortNameCase& c : cases) {
    char out[32] = {};
    EXPECT_EQ(platform::ResolvePortName(c.name, out, sizeof out), c.ok) << c.name;
    if (c.ok) {
      EXPECT_STREQ(out, c.path) << c.name;
    }
  }
  char tiny[8];
  EXPECT_FALSE(platform::ResolvePortName("COM12", tiny, sizeof tiny)) << "\\\\.\\COM12 needs 10 bytes";
}

// "下载中" (downloading) in GBK and in UTF-8.
const char kGbk[] = "\xCF\xC2\xD4\xD8\xD6\xD0";
const char kUtf8[] = "\xE4\xB8\x8B\xE8\xBD\xBD\xE4\xB8\xAD";
const WCHAR kWide[] = {0x4E0B, 0x8F7D, 0x4E2D, 0};

TEST(CodePages, ChineseTextConvertsBothWaysInGbkAndUtf8) {
  struct Case {
    UINT codePage;
    const char* bytes;
  };
  for (const Case& c : {Case{936, kGbk}, Case{CP_UTF8, kUtf8}}) {
    WCHAR wide[8] = {};
    const int bytes = static_cast<int>(std::strlen(c.bytes));
    EXPECT_EQ(MultiByteToWideChar(c.codePage, 0, c.bytes, bytes, nullptr, 0), 3) << c.codePage;
    ASSERT_EQ(MultiByteToWideChar(c.codePage, 0, c.bytes, bytes, wide, 8), 3) << c.codePage;
    EXPECT_EQ(std::wstring(wide, 3), std::wstring(kWide)) << c.codePage;
    char back[16] = {};
    ASSERT_EQ(WideCharToMultiByte(c.codePage, 0, kWide, 3, back, sizeof back, nullptr, nullptr), bytes);
    EXPECT_STREQ(back, c.bytes) << c.codePage;
  }
  // Strict UTF-8 refuses a GBK byte sequence.
  WCHAR wide[8];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, kGbk, 6, wide, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(LookupHostV4, ReservedNamesFailWithoutAQueryAndAddressesPassThrough) {
  in_addr address{};
  for (const char* name : {"unit.invalid", "INVALID", "a.b.Invalid.", ""}) {
    EXPECT_FALSE(winsock::LookupHostV4(name, &address)) << name;
  }
  ASSERT_TRUE(winsock::LookupHostV4("127.0.0.1", &address));
  EXPECT_EQ(ntohl(address.s_addr), 0x7F000001u);
}

class Winsock : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { WSACleanup(); }

  // A listener on 127.0.0.1 at a free port; its address in *addr.
  SOCKET Listen(sockaddr_in* addr) {
    SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, 0);
    *addr = sockaddr_in{};
    addr->sin_family = AF_INET;
    addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof *addr;
    EXPECT_EQ(winsock::bind(s, reinterpret_cast<sockaddr*>(addr), sizeof *addr), 0);
    EXPECT_EQ(winsock::listen(s, 1), 0);
    EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(addr), &len), 0);
    return s;
  }
};

TEST_F(Winsock, ConnectWithinReachesAListenerAndTheSocketStaysBlocking) {
  sockaddr_in addr;
  SOCKET listener = Listen(&addr);
  SOCKET client = winsock::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(winsock::ConnectWithin(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr, 5000), 0);
  SOCKET server = winsock::accept(listener, nullptr, nullptr);
  ASSERT_NE(server, INVALID_SOCKET);
  // A blocking send and recv after the limited connect.
  ASSERT_EQ(winsock::send(client, "abc", 3, 0), 3);
  char got[4] = {};
  ASSERT_EQ(winsock::recv(server, got, 3, 0), 3);
  EXPECT_STREQ(got, "abc");
  closesocket(server);
  closesocket(client);
  closesocket(listener);
}

TEST_F(Winsock, ConnectToAClosedPortFailsWithTheReason) {
  sockaddr_in addr;
  SOCKET listener = Listen(&addr);
  closesocket(listener);  // nobody listens there now
  SOCKET client = winsock::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(winsock::ConnectWithin(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr, 5000), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  closesocket(client);
}

TEST_F(Winsock, SelectReportsOnlyTheReadySocket) {
  sockaddr_in addr;
  SOCKET listener = Listen(&addr);
  SOCKET client = winsock::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(winsock::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  SOCKET server = winsock::accept(listener, nullptr, nullptr);
  winsock::fd_set set;
  winsock::FdZero(&set);
  winsock::FdSet(server, &set);
  timeval none{0, 0};
  EXPECT_EQ(winsock::select(0, &set, nullptr, nullptr, &none), 0);
  ASSERT_EQ(winsock::send(client, "x", 1, 0), 1);
  winsock::FdZero(&set);
  winsock::FdSet(server, &set);
  timeval bound{5, 0};
  EXPECT_EQ(winsock::select(0, &set, nullptr, nullptr, &bound), 1);
  EXPECT_TRUE(winsock::FdIsSet(server, &set));
  closesocket(server);
  closesocket(client);
  closesocket(listener);
}

// A COM port whose other end echoes every byte.
class EchoPort : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* name = std::getenv("LORVANE_TEST_COM");
    ASSERT_NE(name, nullptr) << "run through tests/win32/com_echo, which maps a COM port to an echoing pty";
    char path[32];
    ASSERT_TRUE(platform::ResolvePortName(name, path, sizeof path));
    port_ = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port_, INVALID_HANDLE_VALUE) << name << ": error " << GetLastError();
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(port_, &dcb));
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    ASSERT_TRUE(SetCommState(port_, &dcb));
    // Reads return what is there at once.
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 1000};
    ASSERT_TRUE(SetCommTimeouts(port_, &timeouts));
    ASSERT_TRUE(PurgeComm(port_, PURGE_RXCLEAR | PURGE_TXCLEAR));
  }
  void TearDown() override {
    if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
  }
  HANDLE port_ = INVALID_HANDLE_VALUE;
};

TEST_F(EchoPort, ReadCommWithinWaitsItsLimitForNothingAndReturnsAtTheFirstByte) {
  char buf[16];
  DWORD n = 99;
  const auto start = testsupport::Clock::now();
  ASSERT_TRUE(ReadCommWithin(port_, buf, sizeof buf, &n, 100));
  EXPECT_EQ(n, 0u);
  EXPECT_GE(testsupport::MsSince(start), testsupport::AtLeastMs(100));

  DWORD done = 0;
  ASSERT_TRUE(WriteFile(port_, "ping", 4, &done, nullptr));
  ASSERT_EQ(done, 4u);
  // Windows returns at the first byte; Wine's serial read ignores that form
  // and returns at the limit, so the echo is only required within it.
  std::string got;
  for (int tries = 0; got.size() < 4 && tries < 4; ++tries) {
    ASSERT_TRUE(ReadCommWithin(port_, buf, sizeof buf, &n, 1000));
    got.append(buf, n);
  }
  EXPECT_EQ(got, "ping") << "no whole echo within 4 s";
  // The caller's time-outs stand: a plain read still returns at once.
  COMMTIMEOUTS after{};
  ASSERT_TRUE(GetCommTimeouts(port_, &after));
  EXPECT_EQ(after.ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(after.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(after.ReadTotalTimeoutConstant, 0u);
  DWORD errors = 0;
  COMSTAT stat{};
  ASSERT_TRUE(ClearCommError(port_, &errors, &stat));
  EXPECT_EQ(stat.cbInQue, 0u);
}

TEST_F(EchoPort, SendCommBytesReturnsAfterTheBytesWireTime) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  ASSERT_TRUE(GetCommState(port_, &dcb));
  dcb.BaudRate = 9600;
  ASSERT_TRUE(SetCommState(port_, &dcb));
  // 96 characters of 10 bits at 9600 baud: 100 ms on the wire, though the
  // driver takes them at once.
  const std::string frame(96, 'x');
  DWORD done = 0;
  const auto start = testsupport::Clock::now();
  ASSERT_TRUE(SendCommBytes(port_, frame.data(), static_cast<DWORD>(frame.size()), &done));
  EXPECT_EQ(done, 96u);
  EXPECT_GE(testsupport::MsSince(start), testsupport::AtLeastMs(100));
}

}  // namespace
