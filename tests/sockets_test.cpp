/*
 * Checks the winsock functions against real loopback sockets, using plain system calls such as
 * fcntl and getsockname to see what state they leave behind. One fixture supplies a connected
 * client and server, where a byte sent by the server makes the client readable; another supplies
 * an address that no longer answers a connect. Some of the state belongs to the whole process: the
 * start-up count, descriptor 0 and the descriptor limit. Tests therefore compare counts with an
 * earlier reading, or put back what they changed once they have run through.
 */
#include "platform/sockets.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "support/loopback.h"

namespace {

using loopback::Fd;
constexpr int kWaitMs = 5000;

TEST(WSAStartup, GrantsAskedVersionsUpTo22AndCapsTheRest) {
  struct Case {
    BYTE major, minor;
    int result;
    BYTE grantedMajor, grantedMinor;
  };
  // An unlisted minor falls to the highest one known below it: 1.5 is granted as 1.1 and 2.3 as
  // 2.2. A higher major such as 3.0 gets 2.2. Only 0.9 is refused, so its granted columns are not
  // read.
  const Case cases[] = {
      {1, 1, 0, 1, 1}, {2, 2, 0, 2, 2}, {1, 0, 0, 1, 0}, {2, 0, 0, 2, 0},  {2, 1, 0, 2, 1},
      {1, 5, 0, 1, 1}, {2, 3, 0, 2, 2}, {3, 0, 0, 2, 2}, {0, 9, WSAVERNOTSUPPORTED, 0, 0},
  };
  for (const Case& c : cases) {
    WSADATA data;
    // Compared with a reading rather than with zero, since starts may already be outstanding in
    // this process.
    const int before = winsock::ActiveStartups();
    ASSERT_EQ(WSAStartup(MAKEWORD(c.major, c.minor), &data), c.result) << int(c.major) << '.' << int(c.minor);
    // Checked before the refused case branches off, so the structure has to be filled in for a
    // refusal too.
    EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
    if (c.result != 0) {
      // A refused start is not counted and must not be paired with WSACleanup, which would use up
      // somebody else's start.
      EXPECT_EQ(winsock::ActiveStartups(), before);
      continue;
    }
    EXPECT_EQ(LOBYTE(data.wVersion), c.grantedMajor) << int(c.major) << '.' << int(c.minor);
    EXPECT_EQ(HIBYTE(data.wVersion), c.grantedMinor) << int(c.major) << '.' << int(c.minor);
    EXPECT_EQ(winsock::ActiveStartups(), before + 1);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(winsock::ActiveStartups(), before);
  }
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), nullptr), WSAEFAULT);
}

// Outstanding starts are drained first, because while one remains WSACleanup succeeds and the
// failure could not be seen.
TEST(WSACleanup, FailsWithoutAStart) {
  while (winsock::ActiveStartups() > 0) ASSERT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
}

// Runs body with descriptor 0 closed, then puts standard input back.
template <typename Body>
void WithStdinClosed(Body body) {
  // The copy is placed at 3 or above, clear of the standard streams. If descriptor 0 was already
  // closed this yields -1, and 0 is left closed afterwards.
  const int saved = fcntl(0, F_DUPFD_CLOEXEC, 3);
  close(0);
  body();
  if (saved >= 0) {
    dup2(saved, 0);
    close(saved);
  }
}

// The system hands out the lowest free number, so with 0 closed a new socket would land there. The
// listener is created beforehand so that it does not take 0 itself.
TEST(Socket, NeverHandsOutDescriptorZero) {
  loopback::Listener listener;
  ASSERT_TRUE(listener.ok());
  WithStdinClosed([&] {
    SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_GT(s, 0);
    EXPECT_EQ(fcntl(0, F_GETFD), -1);  // 0 was given back, not kept open
    // Close-on-exec is a flag of the descriptor, not of the socket, so a socket moved to another
    // number does not inherit it by itself.
    EXPECT_NE(fcntl(s, F_GETFD) & FD_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(listener.port());
    // Connecting shows that the descriptor handed out is a working socket, not just a number above
    // 0.
    EXPECT_EQ(winsock::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    closesocket(s);
  });
}

// The client connects before descriptor 0 is closed. Its connection waits in the listen queue, so
// 0 is the lowest free number when accept creates its descriptor.
TEST(Socket, AcceptNeverHandsOutDescriptorZero) {
  SOCKET server = winsock::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GT(server, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, so the system picks a free one; getsockname below reads it back
  // for the client.
  ASSERT_EQ(winsock::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(winsock::listen(server, SOMAXCONN), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&a), &len), 0);
  Fd client = loopback::ConnectTo(ntohs(a.sin_port));
  ASSERT_TRUE(client.valid());
  WithStdinClosed([&] {
    sockaddr_in peer{};
    int peerLen = sizeof peer;
    SOCKET s = winsock::accept(server, reinterpret_cast<sockaddr*>(&peer), &peerLen);
    EXPECT_GT(s, 0);
    EXPECT_EQ(peerLen, static_cast<int>(sizeof peer));
    EXPECT_EQ(fcntl(0, F_GETFD), -1);
    EXPECT_NE(fcntl(s, F_GETFD) & FD_CLOEXEC, 0);
    closesocket(s);
  });
  closesocket(server);
}

// Connects first and accepts second, on one thread: the kernel completes the handshake through the
// listen queue without waiting for the accept.
class ConnectedPair : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(listener.ok());
    client = loopback::ConnectTo(listener.port());
    ASSERT_TRUE(client.valid());
    server = listener.Accept(kWaitMs);
    ASSERT_TRUE(server.valid());
  }
  loopback::Listener listener;
  Fd client;
  Fd server;
};

TEST_F(ConnectedPair, SelectKeepsOnlyReadySocketsInTheSet) {
  Fd quiet = loopback::ConnectTo(listener.port());
  ASSERT_TRUE(quiet.valid());
  const char byte = 'x';
  ASSERT_TRUE(loopback::SendAll(server.get(), &byte, 1));

  winsock::fd_set readSet;
  winsock::FdZero(&readSet);
  // The idle socket goes in first, so the ready one has to survive the removal of an entry ahead
  // of it.
  winsock::FdSet(quiet.get(), &readSet);
  winsock::FdSet(client.get(), &readSet);
  timeval tv = {5, 0};
  EXPECT_EQ(winsock::select(0, &readSet, nullptr, nullptr, &tv), 1);
  EXPECT_TRUE(winsock::FdIsSet(client.get(), &readSet));
  EXPECT_FALSE(winsock::FdIsSet(quiet.get(), &readSet));

  // A writable socket counts once in the write set, as well.
  winsock::fd_set writeSet;
  winsock::FdZero(&writeSet);
  winsock::FdSet(client.get(), &writeSet);
  // The earlier select took entries out of this set, so it is built anew before being reused.
  winsock::FdZero(&readSet);
  winsock::FdSet(client.get(), &readSet);
  // The byte 'x' was never read, so the client is still readable: one entry in the read set plus
  // one in the write set makes 2.
  EXPECT_EQ(winsock::select(0, &readSet, &writeSet, nullptr, &tv), 2);
}

TEST_F(ConnectedPair, SelectTimesOutAndRefusesBadCalls) {
  winsock::fd_set readSet;
  winsock::FdZero(&readSet);
  winsock::FdSet(client.get(), &readSet);
  timeval tv = {0, 100000};
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(winsock::select(0, &readSet, nullptr, nullptr, &tv), 0);
  // The wait is 100 ms; 10 ms of slack allows for coarse timers.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
  EXPECT_EQ(readSet.fd_count, 0u);

  winsock::fd_set empty;
  winsock::FdZero(&empty);
  EXPECT_EQ(winsock::select(0, &empty, nullptr, nullptr, &tv), SOCKET_ERROR);
  EXPECT_EQ(winsock::select(0, nullptr, nullptr, nullptr, &tv), SOCKET_ERROR);

  // The timeout above emptied the set. Without this the call would fail for having no sockets, and
  // the negative time would go untested.
  winsock::FdSet(client.get(), &readSet);
  timeval negative = {-1, 0};
  EXPECT_EQ(winsock::select(0, &readSet, nullptr, nullptr, &negative), SOCKET_ERROR);

  // The number is taken from its owner before the close, so that it is not closed twice. Nothing
  // opens a descriptor before the select, so the number stays invalid.
  const int closedFd = client.Release();
  close(closedFd);
  winsock::FdZero(&readSet);
  winsock::FdSet(closedFd, &readSet);
  EXPECT_EQ(winsock::select(0, &readSet, nullptr, nullptr, &tv), SOCKET_ERROR);
}

TEST_F(ConnectedPair, SelectHandlesDescriptorsBeyondTheBitMapSize) {
  // A bit-map fd_set of 1024 entries would be overrun by this descriptor.
  constexpr int kHighFd = 1500;
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // The limit is one above the highest number allowed, so descriptor 1500 needs at least 1501. A
  // soft limit of 1024 is raised to that when the hard limit permits.
  if (limit.rlim_cur <= kHighFd) {
    if (limit.rlim_max <= kHighFd) GTEST_SKIP() << "descriptor limit " << limit.rlim_max << " is too low";
    rlimit raised = limit;
    raised.rlim_cur = kHighFd + 1;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
  }
  // The duplicate shares the client's socket, so what the server sends can be read through the
  // high number.
  Fd high(fcntl(client.get(), F_DUPFD_CLOEXEC, kHighFd));
  ASSERT_GE(high.get(), kHighFd);

  winsock::fd_set readSet;
  winsock::FdZero(&readSet);
  winsock::FdSet(high.get(), &readSet);
  timeval tv = {0, 50000};
  EXPECT_EQ(winsock::select(0, &readSet, nullptr, nullptr, &tv), 0);

  const char byte = 'y';
  ASSERT_TRUE(loopback::SendAll(server.get(), &byte, 1));
  // The timed-out select removed the descriptor, so it has to be added again.
  winsock::FdSet(high.get(), &readSet);
  tv = {5, 0};
  EXPECT_EQ(winsock::select(0, &readSet, nullptr, nullptr, &tv), 1);
  EXPECT_TRUE(winsock::FdIsSet(high.get(), &readSet));
  char got = 0;
  EXPECT_EQ(winsock::recv(high.get(), &got, 1, 0), 1);
  EXPECT_EQ(got, 'y');
  high.Reset();
  // The limit applies to the whole process, so later tests would otherwise run with the raised
  // one.
  setrlimit(RLIMIT_NOFILE, &limit);
}

// A listener whose backlog is full: the system drops further SYNs, so a
// connect to it hangs as to a host that never answers.
class FullBacklog : public ::testing::Test {
 protected:
  void SetUp() override {
    listener.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(listener.valid());
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 0), 0);
    socklen_t len = sizeof address;
    ASSERT_EQ(getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &len), 0);
    // Connections nobody accepts, until one no longer completes.
    for (int i = 0; i < 8; ++i) {
      // Non-blocking, so connect returns at once and the poll below decides within 300 ms whether
      // the handshake finished.
      Fd filler(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      ASSERT_TRUE(filler.valid());
      ::connect(filler.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
      pollfd p{filler.get(), POLLOUT, 0};
      const bool completed = ::poll(&p, 1, 300) > 0;
      // Kept open, the one that did not complete included, so that the places in the queue stay
      // taken during the test.
      fillers.push_back(std::move(filler));
      if (!completed) return;
    }
    GTEST_SKIP() << "the listener's backlog never filled";
  }
  Fd listener;
  sockaddr_in address{};
  std::vector<Fd> fillers;
};

TEST_F(FullBacklog, ConnectGivesUpAtItsLimit) {
  SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GT(s, 0);
  const auto start = std::chrono::steady_clock::now();
  // Cleared so that a value left by an earlier call cannot satisfy the check.
  errno = 0;
  EXPECT_EQ(winsock::ConnectWithin(s, reinterpret_cast<sockaddr*>(&address), sizeof address, 300), SOCKET_ERROR);
  EXPECT_EQ(errno, ETIMEDOUT);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // 10 ms below the limit of 300, for rounding; the upper bound is wide so that a busy machine
  // still passes.
  EXPECT_GE(ms, 290);
  EXPECT_LT(ms, 10000) << "the limit did not end the connect";
  // The socket is still usable as a blocking socket for its owner to close.
  EXPECT_EQ(fcntl(s, F_GETFL) & O_NONBLOCK, 0);
  closesocket(s);
}

TEST(Connect, SucceedsOrIsRefusedAsBeforeAndLeavesTheSocketBlocking) {
  loopback::Listener open;
  ASSERT_TRUE(open.ok());
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(open.port());
  SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GT(s, 0);
  EXPECT_EQ(winsock::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(fcntl(s, F_GETFL) & O_NONBLOCK, 0);
  closesocket(s);
  // Refused at once, with the system's reason.
  a.sin_port = htons(loopback::UnusedPort());
  s = winsock::socket(AF_INET, SOCK_STREAM, 0);
  errno = 0;
  EXPECT_EQ(winsock::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), SOCKET_ERROR);
  EXPECT_EQ(errno, ECONNREFUSED);
  closesocket(s);
}

// Handles 1 to 70 are offered: 1 to 64 fill the set and 65 to 70 are dropped without an error.
// Clearing 5 brings the count from 64 to 63 and leaves its neighbour 6 in place. The handles are
// bare numbers with no open sockets behind them.
TEST(FdSet, HoldsEachHandleOnceAndAtMost64) {
  winsock::fd_set set;
  winsock::FdZero(&set);
  for (SOCKET s = 1; s <= 70; ++s) winsock::FdSet(s, &set);
  winsock::FdSet(5, &set);
  EXPECT_EQ(set.fd_count, 64u);
  EXPECT_TRUE(winsock::FdIsSet(64, &set));
  EXPECT_FALSE(winsock::FdIsSet(65, &set));
  winsock::FdClr(5, &set);
  EXPECT_EQ(set.fd_count, 63u);
  EXPECT_FALSE(winsock::FdIsSet(5, &set));
  EXPECT_TRUE(winsock::FdIsSet(6, &set));
}

TEST(LookupHostV4, AnswersReservedInvalidNamesWithoutAQuery) {
  in_addr a{};
  // The match must ignore case and one trailing dot, and look at the last label only.
  for (const char* name : {"invalid", "INVALID", "unit.invalid", "a.b.Invalid.", "x.invalid."}) {
    EXPECT_FALSE(winsock::LookupHostV4(name, &a)) << name;
  }
  EXPECT_FALSE(winsock::LookupHostV4("", &a));
  EXPECT_FALSE(winsock::LookupHostV4(nullptr, &a));
  ASSERT_TRUE(winsock::LookupHostV4("localhost", &a));
  // Compares just the first octet, so any 127.x.x.x address passes for localhost.
  EXPECT_EQ(ntohl(a.s_addr) >> 24, 127u);
}

}  // namespace
