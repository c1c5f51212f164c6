/*
 * Runs CSktComm against real loopback sockets and checks return values, error texts and the state
 * left after each call. Most transfer tests use a fixture that connects a client to a listener and
 * keeps the server's end, through which bytes are sent, read back or the connection closed.
 * Connect, Listen and Accept report 1 or a handle for success and 0 for failure. Transfers return
 * a byte count or a negative code. Error texts outlive later successes, so several tests provoke a
 * different error first to prove that the text they check is new.
 */
#include "link/skt_comm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/elapsed.h"
#include "support/loopback.h"

namespace {

using testsupport::Clock;
using testsupport::MsSince;
using loopback::Fd;

// The texts mean, in order: bad argument, already connected, unknown host, connect failed, bind
// failed, no socket created yet, buffer too small. They are compared byte for byte, so this source
// and the class must store them in the same encoding.
const std::string kBadArgument = "参数不正确。";
const std::string kAlreadyConnected = "套接字已经连接。";
const std::string kUnknownHost = "不确定的对方主机地址。";
const std::string kConnectFailed = "连接对方主机时失败。";
const std::string kBindFailed = "绑定套接字失败。";
const std::string kNoSocket = "套接字还没有创建。";
const std::string kBufferTooSmall = "缓存长度不够。";

// Upper limit for things that should happen at once on loopback; it is only used up when a test
// fails.
constexpr int kAcceptMs = 5000;

std::vector<BYTE> Pattern(size_t n) {
  std::vector<BYTE> v(n);
  // Gives 3, 10, 17 and so on, modulo 256. As 7 is odd, the values repeat only after 256 bytes, so
  // swapped or shifted bytes show up in a comparison.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(i * 7 + 3);
  return v;
}

// A CSktComm connected to a loopback listener, with the server's end.
class Connected : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(listener.ok());
    // Connecting before accepting works in a single thread because the system completes the
    // connection for the listener's backlog.
    ASSERT_EQ(sock.Connect("127.0.0.1", listener.port()), 1) << sock.GetErrorText();
    server = listener.Accept(kAcceptMs);
    ASSERT_TRUE(server.valid());
  }

  void ServerSends(const std::vector<BYTE>& data) {
    ASSERT_TRUE(loopback::SendAll(server.get(), data.data(), data.size()));
    // Make sure the bytes are there before the client looks.
    ASSERT_TRUE(loopback::WaitQueued(sock.GetSocket(), data.size(), kAcceptMs));
  }

  loopback::Listener listener;
  CSktComm sock;
  Fd server;
};

TEST(SktCommConnect, RefusesBadArgumentsBeforeStartingAnything) {
  // One character too many: the host field has 100 bytes, which leaves 99 for the name and one for
  // the terminator.
  const std::string longHost(100, 'a');
  struct Case {
    const char* name;
    const char* host;
    int32_t port;
  };
  const Case cases[] = {
      {"null host", nullptr, 8899},
      {"empty host", "", 8899},
      {"port 0", "127.0.0.1", 0},
      {"negative port", "127.0.0.1", -1},
      {"lowest port", "127.0.0.1", INT32_MIN},
      {"host of 100 characters", longHost.c_str(), 8899},
  };
  for (const Case& c : cases) {
    CSktComm sock;
    // Compared with the count before the call, not with 0, as the process may hold other startups.
    // An equal count shows that the arguments are checked before winsock is started.
    const int startsBefore = winsock::ActiveStartups();
    EXPECT_EQ(sock.Connect(c.host, c.port), 0) << c.name;
    EXPECT_EQ(sock.GetErrorText(), kBadArgument) << c.name;
    EXPECT_EQ(sock.GetSocket(), -1) << c.name;
    EXPECT_EQ(winsock::ActiveStartups(), startsBefore) << c.name;
    EXPECT_EQ(sock.GetPort(), -1) << c.name;
    EXPECT_STREQ(sock.GetHost(), "") << c.name;
  }
}

TEST(SktCommConnect, HostOf99CharactersPassesTheArgumentCheck) {
  // Fills the host field exactly; the reserved domain never resolves.
  std::string host(99 - std::strlen(".invalid"), 'h');
  host += ".invalid";
  ASSERT_EQ(host.size(), 99u);
  CSktComm sock;
  EXPECT_EQ(sock.Connect(host.c_str(), 8899), 0);
  // This text, and not kBadArgument, proves that the length was accepted and that the failure came
  // from the lookup.
  EXPECT_EQ(sock.GetErrorText(), kUnknownHost);
}

TEST(SktCommConnect, UnknownHostClosesTheNewSocket) {
  CSktComm sock;
  EXPECT_EQ(sock.Connect("no-such-unit.invalid", 8899), 0);
  EXPECT_EQ(sock.GetErrorText(), kUnknownHost);
  EXPECT_EQ(sock.GetSocket(), -1);
  EXPECT_FALSE(sock.IsOpen());
  // Host and port are still at their initial values: a failed connect does not store what it was
  // given.
  EXPECT_STREQ(sock.GetHost(), "");
  EXPECT_EQ(sock.GetPort(), -1);
}

TEST(SktCommConnect, RefusedConnectionClosesTheSocket) {
  // Nothing listens on this port, so loopback refuses the connection at once.
  uint16_t port = loopback::UnusedPort();
  ASSERT_NE(port, 0);
  CSktComm sock;
  EXPECT_EQ(sock.Connect("127.0.0.1", port), 0);
  EXPECT_EQ(sock.GetErrorText(), kConnectFailed);
  EXPECT_EQ(sock.GetSocket(), -1);
  EXPECT_EQ(sock.GetPort(), -1);
}

TEST(SktCommConnect, PortUsesLow16BitsButKeepsTheFullValue) {
  loopback::Listener listener;
  ASSERT_TRUE(listener.ok());
  // With listener port 50000 this is 115536. Its low 16 bits are 50000 again, so the connection
  // reaches the listener, while GetPort returns 115536.
  const int32_t port = listener.port() + 65536;
  CSktComm sock;
  ASSERT_EQ(sock.Connect("127.0.0.1", port), 1) << sock.GetErrorText();
  EXPECT_TRUE(listener.Accept(kAcceptMs).valid());
  EXPECT_EQ(sock.GetPort(), port);
  EXPECT_STREQ(sock.GetHost(), "127.0.0.1");
  EXPECT_GT(sock.GetSocket(), 0);
}

TEST(SktCommConnect, ResolvesAHostName) {
  loopback::Listener listener;
  ASSERT_TRUE(listener.ok());
  CSktComm sock;
  ASSERT_EQ(sock.Connect("localhost", listener.port()), 1) << sock.GetErrorText();
  EXPECT_TRUE(listener.Accept(kAcceptMs).valid());
  EXPECT_STREQ(sock.GetHost(), "localhost");
}

TEST_F(Connected, SecondConnectIsRefusedAndKeepsTheConnection) {
  // A working second listener, so that the refusal can come only from the existing connection and
  // not from an unreachable port.
  loopback::Listener other;
  ASSERT_TRUE(other.ok());
  const int32_t handle = sock.GetSocket();
  EXPECT_EQ(sock.Connect("127.0.0.1", other.port()), 0);
  EXPECT_EQ(sock.GetErrorText(), kAlreadyConnected);
  EXPECT_EQ(sock.GetSocket(), handle);
  EXPECT_EQ(sock.GetPort(), listener.port());
  const BYTE ping[] = {0x5A};
  // The byte must reach the first listener's end, which shows that the old connection still
  // carries data.
  ASSERT_EQ(sock.Send(ping, 1), 1);
  BYTE got = 0;
  EXPECT_EQ(loopback::ReadUpTo(server.get(), &got, 1, kAcceptMs), 1u);
  EXPECT_EQ(got, 0x5A);
}

TEST(SktCommNoSocket, EveryTransferNeedsASocket) {
  BYTE buf[16] = {};
  struct Case {
    const char* name;
    // Lambdas without captures convert to plain function pointers, so calls with different
    // parameters fit in one table.
    int32_t (*call)(CSktComm&, BYTE*);
    int32_t expected;
  };
  const Case cases[] = {
      {"Send", [](CSktComm& s, BYTE* b) { return s.Send(b, 4); }, -1},
      // Bad arguments as well: the missing socket is reported first.
      {"Send null", [](CSktComm& s, BYTE*) { return s.Send(nullptr, -1); }, -1},
      {"Recv", [](CSktComm& s, BYTE* b) { return s.Recv(b, 4); }, -1},
      {"RecvTimeout", [](CSktComm& s, BYTE* b) { return s.RecvTimeout(b, 4, 100); }, -1},
      {"RecvUntilIdle", [](CSktComm& s, BYTE* b) { return s.RecvUntilIdle(b, 4, 100); }, -1},
      {"Accept", [](CSktComm& s, BYTE*) { return s.Accept(nullptr); }, 0},
  };
  for (const Case& c : cases) {
    // A new object for each case, so that the text cannot be left over from the case before.
    CSktComm fresh;
    EXPECT_EQ(c.call(fresh, buf), c.expected) << c.name;
    EXPECT_EQ(fresh.GetErrorText(), kNoSocket) << c.name;
  }
}

TEST_F(Connected, SendAndReceiveAfterCloseReportNoSocket) {
  sock.Close();
  BYTE buf[8] = {1, 2, 3};
  EXPECT_EQ(sock.Send(buf, 3), -1);
  EXPECT_EQ(sock.GetErrorText(), kNoSocket);
  // The empty host sets kBadArgument, so the kNoSocket found below must have been written by
  // RecvTimeout.
  ASSERT_EQ(sock.Connect("", 1), 0);  // another text in between
  EXPECT_EQ(sock.RecvTimeout(buf, 8, 100), -1);
  EXPECT_EQ(sock.GetErrorText(), kNoSocket);
  EXPECT_TRUE(loopback::SeesEnd(server.get(), kAcceptMs));
}

TEST_F(Connected, TransfersRefuseBadArguments) {
  BYTE buf[16] = {};
  struct Case {
    const char* name;
    int32_t (*call)(CSktComm&, BYTE*);
  };
  const Case cases[] = {
      {"Send null data", [](CSktComm& s, BYTE*) { return s.Send(nullptr, 1); }},
      {"Send negative length", [](CSktComm& s, BYTE* b) { return s.Send(b, -1); }},
      {"Recv null buffer", [](CSktComm& s, BYTE*) { return s.Recv(nullptr, 4); }},
      {"Recv negative length", [](CSktComm& s, BYTE* b) { return s.Recv(b, -4); }},
      {"RecvTimeout null buffer", [](CSktComm& s, BYTE*) { return s.RecvTimeout(nullptr, 4, 100); }},
      {"RecvTimeout negative length", [](CSktComm& s, BYTE* b) { return s.RecvTimeout(b, -1, 100); }},
      {"RecvTimeout zero time", [](CSktComm& s, BYTE* b) { return s.RecvTimeout(b, 4, 0); }},
      {"RecvTimeout negative time", [](CSktComm& s, BYTE* b) { return s.RecvTimeout(b, 4, -200); }},
      {"RecvUntilIdle null buffer", [](CSktComm& s, BYTE*) { return s.RecvUntilIdle(nullptr, 4, 100); }},
      {"RecvUntilIdle negative size", [](CSktComm& s, BYTE* b) { return s.RecvUntilIdle(b, -1, 100); }},
      {"RecvUntilIdle zero time", [](CSktComm& s, BYTE* b) { return s.RecvUntilIdle(b, 4, 0); }},
  };
  for (const Case& c : cases) {
    // Refused because the fixture is already connected. This leaves the connection alone but sets
    // kAlreadyConnected, so a later kBadArgument must come from the call being tested.
    ASSERT_EQ(sock.Connect("127.0.0.1", 1), 0);  // another text in between
    EXPECT_EQ(c.call(sock, buf), -1) << c.name;
    EXPECT_EQ(sock.GetErrorText(), kBadArgument) << c.name;
  }
  EXPECT_TRUE(sock.IsOpen());
}

TEST_F(Connected, SendPassesWhatThePlatformTook) {
  const std::vector<BYTE> frame = {0xAA, 0x02, 0x30, 0x00, 0x30};
  EXPECT_EQ(sock.Send(frame.data(), static_cast<int32_t>(frame.size())), 5);
  // A length of zero is valid and gives 0; only a negative length or a null pointer is refused.
  EXPECT_EQ(sock.Send(frame.data(), 0), 0);
  std::vector<BYTE> got(5);
  ASSERT_EQ(loopback::ReadUpTo(server.get(), got.data(), got.size(), kAcceptMs), 5u);
  EXPECT_EQ(got, frame);
}

TEST_F(Connected, SendToAClosedPeerFailsWithoutSigpipe) {
  server.Reset();
  // With the default action a SIGPIPE would end this test program.
  auto previous = std::signal(SIGPIPE, SIG_DFL);
  const std::vector<BYTE> data = Pattern(1024);
  int32_t result = 0;
  // The first sends after the peer's close can still succeed, because the system learns of it only
  // when the peer's reset comes back. Hence up to 50 tries, 10 ms apart.
  for (int i = 0; i < 50 && result >= 0; ++i) {
    result = sock.Send(data.data(), static_cast<int32_t>(data.size()));
    if (result >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::signal(SIGPIPE, previous);
  EXPECT_EQ(result, -1);
  // A failed send does not close the socket; that is left to the caller.
  EXPECT_TRUE(sock.IsOpen());
}

TEST_F(Connected, RecvTimeoutOnASilentLineGivesMinus2AfterTheTimeout) {
  BYTE buf[2048];
  auto start = Clock::now();
  // -2 means that nothing came in time, as distinct from 0 for a closed peer and -1 for an error.
  EXPECT_EQ(sock.RecvTimeout(buf, sizeof buf, 200), -2);
  const int64_t ms = MsSince(start);
  // The lower bound leaves 20 ms of room for timer rounding, and the upper one allows for a loaded
  // machine.
  EXPECT_GE(ms, 180);
  EXPECT_LT(ms, 5000);
}

TEST_F(Connected, RecvTimeoutOfZeroBytesGivesMinus2WithoutWaiting) {
  ServerSends({1, 2, 3});
  BYTE buf[4] = {};
  auto start = Clock::now();
  // The timeout of a minute makes any waiting obvious. The result is -2 even though three bytes
  // are queued.
  EXPECT_EQ(sock.RecvTimeout(buf, 0, 60000), -2);
  EXPECT_LT(MsSince(start), 5000);
  // Nothing was taken from the line.
  EXPECT_EQ(sock.RecvTimeout(buf, 4, 1000), 3);
}

TEST_F(Connected, RecvTimeoutTakesWhatWaitsAndLeavesLaterBytes) {
  const std::vector<BYTE> first = Pattern(10);
  ServerSends(first);
  // The 0xEE filling marks bytes that were not written, so buf[10] shows whether the receive went
  // past its count.
  std::vector<BYTE> buf(2048, 0xEE);
  // Returns with the 10 bytes that are there instead of waiting for 2048.
  ASSERT_EQ(sock.RecvTimeout(buf.data(), 2048, 200), 10);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), buf.begin()));
  EXPECT_EQ(buf[10], 0xEE);

  const std::vector<BYTE> later = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  ServerSends(later);
  // Each call writes from the start of the buffer, so the 7 later bytes replace the first ones.
  ASSERT_EQ(sock.RecvTimeout(buf.data(), 2048, 200), 7);
  EXPECT_TRUE(std::equal(later.begin(), later.end(), buf.begin()));
}

TEST_F(Connected, RecvTimeoutNeverWritesBeyondTheLength) {
  const std::vector<BYTE> data = Pattern(10);
  ServerSends(data);
  std::vector<BYTE> buf(8, 0xEE);
  ASSERT_EQ(sock.RecvTimeout(buf.data(), 4, 200), 4);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 4, buf.begin()));
  EXPECT_EQ(buf[4], 0xEE);
  // 10 bytes were queued and 4 taken, so the other 6 must come now, beginning with data[4]: a
  // short length loses nothing.
  ASSERT_EQ(sock.RecvTimeout(buf.data(), 8, 200), 6);
  EXPECT_TRUE(std::equal(data.begin() + 4, data.end(), buf.begin()));
}

TEST_F(Connected, RecvTimeoutAfterThePeerClosedGivesZeroAndKeepsTheSocket) {
  server.Reset();
  const int32_t handle = sock.GetSocket();
  BYTE buf[2048];
  EXPECT_EQ(sock.RecvTimeout(buf, sizeof buf, 2000), 0);
  // The peer's close is only reported. The handle stays until the caller closes it.
  EXPECT_EQ(sock.GetSocket(), handle);
  EXPECT_TRUE(sock.IsOpen());
}

TEST_F(Connected, RecvTimeoutTakesALongLengthInPiecesAndStopsAtIt) {
  const std::vector<BYTE> data = Pattern(6000);
  ServerSends(data);
  std::vector<BYTE> buf(6000, 0xEE);
  // Everything is queued, so the pieces of 4096 and 904 both fill.
  ASSERT_EQ(sock.RecvTimeout(buf.data(), 5000, 1000), 5000);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 5000, buf.begin()));
  EXPECT_EQ(buf[5000], 0xEE);
  // 6000 sent less 5000 taken leaves 1000, which are returned although 5000 were asked for.
  ASSERT_EQ(sock.RecvTimeout(buf.data(), 5000, 1000), 1000);
  EXPECT_TRUE(std::equal(data.begin() + 5000, data.end(), buf.begin()));
}

TEST_F(Connected, RecvPassesOneReceive) {
  ServerSends({9, 8, 7});
  BYTE buf[8] = {};
  // A single receive returns what is there, 3 of the 8 bytes asked for; after the peer's close it
  // gives 0.
  EXPECT_EQ(sock.Recv(buf, 8), 3);
  EXPECT_EQ(buf[2], 7);
  server.Reset();
  EXPECT_EQ(sock.Recv(buf, 8), 0);
}

TEST_F(Connected, RecvUntilIdleReadsUntilTheLineIsQuiet) {
  const std::vector<BYTE> data = Pattern(30);
  ServerSends(data);
  std::vector<BYTE> buf(100, 0xEE);
  // The third argument is the quiet time that ends the read, not a limit for the whole call.
  ASSERT_EQ(sock.RecvUntilIdle(buf.data(), 100, 1000), 30);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), buf.begin()));
  EXPECT_EQ(buf[30], 0xEE);

  auto start = Clock::now();
  // With nothing received at all, the quiet time ends in -2 and not in a count of 0.
  EXPECT_EQ(sock.RecvUntilIdle(buf.data(), 100, 150), -2);
  EXPECT_GE(MsSince(start), testsupport::AtLeastMs(150));
}

TEST_F(Connected, RecvUntilIdleRefusesAPieceThatDoesNotFit) {
  ServerSends(Pattern(20));
  std::vector<BYTE> buf(20, 0xEE);
  EXPECT_EQ(sock.RecvUntilIdle(buf.data(), 10, 1000), -3);
  EXPECT_EQ(sock.GetErrorText(), kBufferTooSmall);
  // The 20 waiting bytes exceed the size of 10, and not even the first 10 of them are copied.
  EXPECT_EQ(buf, std::vector<BYTE>(20, 0xEE));
}

TEST_F(Connected, RecvUntilIdleAfterThePeerClosedGivesWhatCameBefore) {
  ServerSends({1, 2, 3, 4});
  server.Reset();
  BYTE buf[16] = {};
  // The peer's close ends the read, and the bytes that came before it are still returned as a
  // normal count.
  EXPECT_EQ(sock.RecvUntilIdle(buf, sizeof buf, 1000), 4);
  EXPECT_EQ(buf[3], 4);
  EXPECT_TRUE(sock.IsOpen());
}

TEST(SktCommClose, KeepsHostPortAndErrorText) {
  CSktComm idle;
  // Closing an object that never had a socket, even twice, has to be harmless.
  idle.Close();
  idle.Close();
  EXPECT_EQ(idle.GetSocket(), -1);

  loopback::Listener listener;
  ASSERT_TRUE(listener.ok());
  CSktComm sock;
  // Leaves kBadArgument behind. Neither the successful connect nor the closes that follow may
  // clear it.
  EXPECT_EQ(sock.Connect(nullptr, 1), 0);
  ASSERT_EQ(sock.Connect("127.0.0.1", listener.port()), 1);
  Fd server = listener.Accept(kAcceptMs);
  ASSERT_TRUE(server.valid());
  sock.Close();
  sock.Close();
  EXPECT_EQ(sock.GetSocket(), -1);
  EXPECT_EQ(sock.GetErrorText(), kBadArgument);
  EXPECT_STREQ(sock.GetHost(), "127.0.0.1");
  EXPECT_EQ(sock.GetPort(), listener.port());
  EXPECT_TRUE(loopback::SeesEnd(server.get(), kAcceptMs));
}

TEST(SktCommErrorText, ANewTextOverwritesOnlyTheStart) {
  CSktComm sock;
  ASSERT_EQ(sock.Connect("gone.invalid", 8899), 0);
  // Copied into a string, because the returned pointer leads to a buffer that the next error
  // overwrites.
  const std::string older = sock.GetErrorText();
  ASSERT_EQ(older, kUnknownHost);
  ASSERT_EQ(sock.Connect("", 8899), 0);
  const char* text = sock.GetErrorText();
  EXPECT_EQ(text, kBadArgument);
  // The rest of the older text stays behind the new terminator.
  const size_t after = kBadArgument.size() + 1;
  // In UTF-8 the new text has 18 bytes and the older one 33, so the 14 bytes from offset 19 on
  // must still be there. The test needs an older text that is longer than the new one.
  EXPECT_EQ(std::string(text + after), older.substr(after));
}

TEST(SktCommDestructor, ClosesTheSocket) {
  loopback::Listener listener;
  ASSERT_TRUE(listener.ok());
  // Declared outside the block so that it outlives the client and can see the connection end.
  Fd server;
  {
    CSktComm sock;
    ASSERT_EQ(sock.Connect("127.0.0.1", listener.port()), 1);
    server = listener.Accept(kAcceptMs);
    ASSERT_TRUE(server.valid());
  }
  EXPECT_TRUE(loopback::SeesEnd(server.get(), kAcceptMs));
}

TEST(SktCommListen, AcceptsClientsAndReportsTheirAddress) {
  const uint16_t port = loopback::UnusedPort();
  ASSERT_NE(port, 0);
  CSktComm server;
  ASSERT_EQ(server.Listen(port), 1) << server.GetErrorText();
  EXPECT_EQ(server.GetPort(), port);
  EXPECT_STREQ(server.GetHost(), "");
  // A listening object counts as connected, so a second Listen is refused with the same text as a
  // second Connect.
  EXPECT_EQ(server.Listen(port), 0);
  EXPECT_EQ(server.GetErrorText(), kAlreadyConnected);

  Fd first = loopback::ConnectTo(port);
  ASSERT_TRUE(first.valid());
  sockaddr_in peer;
  // Filled with 0xEE so that the family and address checked below must have been written by
  // Accept.
  std::memset(&peer, 0xEE, sizeof peer);
  const int32_t a = server.Accept(&peer);
  ASSERT_GT(a, 0);
  EXPECT_EQ(peer.sin_family, AF_INET);
  EXPECT_EQ(ntohl(peer.sin_addr.s_addr), INADDR_LOOPBACK);

  Fd second = loopback::ConnectTo(port);
  ASSERT_TRUE(second.valid());
  // The address is optional: null is accepted when the caller does not want it.
  const int32_t b = server.Accept(nullptr);
  ASSERT_GT(b, 0);

  // The accepted sockets belong to the caller and carry data.
  const BYTE hello[] = {'h', 'i'};
  // Accept hands out a plain socket handle, so it is used and closed with the socket functions
  // directly.
  EXPECT_EQ(winsock::send(a, hello, 2, 0), 2);
  BYTE got[2] = {};
  EXPECT_EQ(loopback::ReadUpTo(first.get(), got, 2, kAcceptMs), 2u);
  EXPECT_EQ(closesocket(a), 0);
  EXPECT_EQ(closesocket(b), 0);
}

TEST(SktCommListen, RefusesBadPortAndBusyPort) {
  CSktComm sock;
  EXPECT_EQ(sock.Listen(0), 0);
  EXPECT_EQ(sock.GetErrorText(), kBadArgument);
  EXPECT_EQ(sock.Listen(-8899), 0);
  EXPECT_EQ(sock.GetErrorText(), kBadArgument);

  loopback::Listener busy;
  ASSERT_TRUE(busy.ok());
  EXPECT_EQ(sock.Listen(busy.port()), 0);
  EXPECT_EQ(sock.GetErrorText(), kBindFailed);
  // A failed bind gives up the new socket and leaves the port unset, like a failed connect.
  EXPECT_EQ(sock.GetSocket(), -1);
  EXPECT_EQ(sock.GetPort(), -1);
}

TEST(SktCommTakeOver, MovesTheHandleAndCopiesTheRest) {
  loopback::Listener listener;
  ASSERT_TRUE(listener.ok());
  CSktComm from;
  // Plants kUnknownHost, which the connect below leaves in place, so that the copied text can be
  // recognised in the other object.
  ASSERT_EQ(from.Connect("nowhere.invalid", 1), 0);  // leaves an error text
  ASSERT_EQ(from.Connect("127.0.0.1", listener.port()), 1);
  Fd fromPeer = listener.Accept(kAcceptMs);
  ASSERT_TRUE(fromPeer.valid());

  CSktComm to;
  // Each Accept directly follows its own Connect, so that every peer is matched with the right
  // client.
  ASSERT_EQ(to.Connect("127.0.0.1", listener.port()), 1);
  Fd toPeer = listener.Accept(kAcceptMs);
  ASSERT_TRUE(toPeer.valid());

  const int32_t handle = from.GetSocket();
  CSktComm& result = to.TakeOver(from);
  EXPECT_EQ(&result, &to);
  EXPECT_EQ(to.GetSocket(), handle);
  EXPECT_EQ(from.GetSocket(), -1);
  EXPECT_STREQ(to.GetHost(), "127.0.0.1");
  EXPECT_EQ(to.GetPort(), listener.port());
  EXPECT_EQ(to.GetErrorText(), kUnknownHost);
  // Compares the whole fields of 2048 and 100 bytes, so whatever lies behind the terminators has
  // to be copied as well.
  EXPECT_EQ(std::memcmp(to.GetErrorText(), from.GetErrorText(), 2048), 0);
  EXPECT_EQ(std::memcmp(to.GetHost(), from.GetHost(), 100), 0);
  // The source loses only its handle; its host, port and error text stay.
  EXPECT_EQ(from.GetPort(), listener.port());

  // Its own connection was closed; the taken one works.
  EXPECT_TRUE(loopback::SeesEnd(toPeer.get(), kAcceptMs));
  const BYTE b = 0x42;
  ASSERT_EQ(to.Send(&b, 1), 1);
  BYTE got = 0;
  EXPECT_EQ(loopback::ReadUpTo(fromPeer.get(), &got, 1, kAcceptMs), 1u);
  EXPECT_EQ(got, 0x42);

  // Taking over from itself must change nothing. Closing its own socket first, or clearing the
  // source's handle afterwards, would lose the connection.
  to.TakeOver(to);
  EXPECT_EQ(to.GetSocket(), handle);
}

TEST(SktCommReconnect, NeedsAnEarlierConnection) {
  CSktComm fresh;
  // With no stored host or port there is nothing to connect to, and the result is the text for bad
  // arguments.
  EXPECT_EQ(fresh.Reconnect(), 0);
  EXPECT_EQ(fresh.GetErrorText(), kBadArgument);
}

TEST_F(Connected, ReconnectDropsTheOldConnectionAndMakesANewOne) {
  // Works on an open connection, where Connect would refuse, because the old socket is closed
  // first. Host and port come from the earlier connect.
  ASSERT_EQ(sock.Reconnect(), 1) << sock.GetErrorText();
  EXPECT_TRUE(loopback::SeesEnd(server.get(), kAcceptMs));
  Fd again = listener.Accept(kAcceptMs);
  EXPECT_TRUE(again.valid());
  EXPECT_STREQ(sock.GetHost(), "127.0.0.1");
  EXPECT_EQ(sock.GetPort(), listener.port());
}

TEST_F(Connected, ResetClosesAndForgetsEverything) {
  // Provokes an error text, so that there is something for Reset to erase.
  EXPECT_EQ(sock.Send(nullptr, 1), -1);
  sock.Reset();
  EXPECT_EQ(sock.GetSocket(), -1);
  EXPECT_EQ(sock.GetPort(), -1);
  const char zeros[2048] = {};
  // Every byte of both fields must be zero, not just the first, so no remains of an older text
  // survive as they do after a new error.
  EXPECT_EQ(std::memcmp(sock.GetHost(), zeros, 100), 0);
  EXPECT_EQ(std::memcmp(sock.GetErrorText(), zeros, 2048), 0);
  EXPECT_TRUE(loopback::SeesEnd(server.get(), kAcceptMs));
  // Fails because Reset erased the host and port, which Close would have kept.
  EXPECT_EQ(sock.Reconnect(), 0);
}

}  // namespace
