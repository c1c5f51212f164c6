#include "link/skt_comm.h"

#include <cstdio>
#include <cstring>

#include "link/link_results.h"
#include "link/trace.h"

namespace {
const char kBadArgument[] = "参数不正确。";
const char kAlreadyConnected[] = "套接字已经连接。";
const char kStartupFailed[] = "初始化套接字失败。";
const char kWrongVersion[] = "套接字的版本不对。";
const char kCreateFailed[] = "创建套接字失败。";
const char kUnknownHost[] = "不确定的对方主机地址。";
const char kConnectFailed[] = "连接对方主机时失败。";
const char kBindFailed[] = "绑定套接字失败。";
const char kListenFailed[] = "套接字开始监听失败。";
const char kNoSocket[] = "套接字还没有创建。";
const char kBufferTooSmall[] = "缓存长度不够。";

// The member keeps the socket as a 32-bit value; "none" is -1 on both
// sides (Winsock's INVALID_SOCKET is the all-ones pointer-sized value).
constexpr int32_t kClosedSocket = -1;
// Each receive goes through one scratch piece of this size.
constexpr int32_t kPieceBytes = 4096;
// After the first data, the line counts as quiet after this long.
constexpr int32_t kIdleWaitMs = 50;
// Receives in a row that bring nothing before giving up.
constexpr int32_t kMaxEmptyReceives = 2;
// Reads that DropPending makes at most, and their size, so that a unit that
// never stops talking cannot hold a command up.
constexpr int kDropReadsMost = 16;
constexpr int32_t kDropPieceBytes = 2048;

// The microsecond field has to stay below one million, hence the split: 1500 ms becomes 1 s and
// 500000 us.
timeval MsToTimeval(int32_t ms) {
  timeval tv;
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return tv;
}

// Waits for the socket to become readable: 1 ready, 0 time-out, -1 failure.
int WaitReadable(SOCKET s, const timeval& wait) {
  winsock::fd_set readSet;
  winsock::FdZero(&readSet);
  winsock::FdSet(s, &readSet);
  // select gets a copy because it may modify its timeout, and RecvTimeout passes the same wait
  // again on later passes.
  timeval tv = wait;
  int rc = winsock::select(0, &readSet, nullptr, nullptr, &tv);
  if (rc == 0) return 0;
  if (rc < 0 || !winsock::FdIsSet(s, &readSet)) return -1;
  return 1;
}
}  // namespace

// With an empty host and port -1, a Reconnect before any successful Connect fails the argument
// check instead of dialling somewhere.
CSktComm::CSktComm() : m_hSocket(kClosedSocket), m_nPort(-1) {
  memset(m_szHost, 0, sizeof m_szHost);
  memset(m_szError, 0, sizeof m_szError);
}

CSktComm::~CSktComm() { Close(); }

void CSktComm::SetError(const char* text) { snprintf(m_szError, sizeof m_szError, "%s", text); }

BYTE CSktComm::Connect(const char* host, int32_t port) {
  // Cleared ahead of the checks, so a refused argument or failed lookup does not show the reason
  // of an earlier attempt.
  m_connectFailure = ConnectFailure::kNone;
  // A host that does not fit m_szHost is refused rather than cut, which
  // would connect to a different host than the one asked for.
  const bool argumentsOk =
      host != nullptr && host[0] != '\0' && port > 0 && strnlen(host, sizeof m_szHost) < sizeof m_szHost;
  if (!CheckOpen(argumentsOk)) return 0;
  if (!StartAndCreate(1)) return 0;
  sockaddr_in peer;
  memset(&peer, 0, sizeof peer);
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = inet_addr(host);
  // The name lookup runs only when inet_addr cannot read the host as a dotted address.
  if (peer.sin_addr.s_addr == INADDR_NONE && !winsock::LookupHostV4(host, &peer.sin_addr)) {
    SetError(kUnknownHost);
    Close();
    return 0;
  }
  peer.sin_port = htons(static_cast<uint16_t>(port));
  if (winsock::connect(m_hSocket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    // Fetched before Close, whose closesocket call could replace the last socket error.
    m_connectFailure = winsock::LastConnectFailure();
    SetError(kConnectFailed);
    Close();
    return 0;
  }
  // Reconnect passes m_szHost itself, so the copy must allow overlap.
  memmove(m_szHost, host, strlen(host) + 1);
  // Host and port are stored only after success, so a failed attempt leaves the previous peer in
  // place for Reconnect.
  m_nPort = port;
  return 1;
}

bool CSktComm::StartAndCreate(BYTE version) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(version, version), &data) != 0) {
    SetError(kStartupFailed);
    return false;
  }
  // WSAStartup can succeed while granting a lower version than requested, so the granted one is
  // compared; that successful start is then balanced by WSACleanup.
  if (LOBYTE(data.wVersion) != version || HIBYTE(data.wVersion) != version) {
    SetError(kWrongVersion);
    WSACleanup();
    return false;
  }
  m_hSocket = winsock::socket(AF_INET, SOCK_STREAM, 0);
  // Zero and negative values both count as "no socket" throughout the class, so a failed creation
  // needs no Close.
  if (m_hSocket <= 0) {
    SetError(kCreateFailed);
    return false;
  }
  return true;
}

// Can be called repeatedly, because the handle is reset once closed. Host and port survive, which
// Reconnect depends on.
void CSktComm::Close() {
  if (m_hSocket > 0) {
    closesocket(m_hSocket);
    m_hSocket = kClosedSocket;
  }
}

bool CSktComm::CheckOpen(bool argumentsOk) {
  if (!argumentsOk) {
    SetError(kBadArgument);
    return false;
  }
  if (m_hSocket > 0) {
    SetError(kAlreadyConnected);
    return false;
  }
  return true;
}

// A length of 0 passes here; the callers deal with it.
bool CSktComm::CheckTransfer(const void* data, int32_t length) {
  if (m_hSocket <= 0) {
    SetError(kNoSocket);
    return false;
  }
  if (data == nullptr || length < 0) {
    SetError(kBadArgument);
    return false;
  }
  return true;
}

bool CSktComm::CheckTimedReceive(const void* buffer, int32_t length, int32_t timeoutMs) {
  if (!CheckTransfer(buffer, length)) return false;
  if (timeoutMs <= 0) {
    SetError(kBadArgument);
    return false;
  }
  return true;
}

// Makes a single send call and returns its result, so the caller must compare the count with
// length.
int32_t CSktComm::Send(const void* data, int32_t length) {
  if (!CheckTransfer(data, length)) return kSocketFailed;
  const int32_t sent = winsock::send(m_hSocket, data, length, 0);
  TraceBytes(TraceLink::kTcp, TraceDirection::kSent, data, sent);
  return sent;
}

// Has no time limit: it blocks until data arrives, the peer closes or the socket fails.
int32_t CSktComm::Recv(void* buffer, int32_t length) {
  if (!CheckTransfer(buffer, length)) return kSocketFailed;
  const int32_t got = winsock::recv(m_hSocket, buffer, length, 0);
  TraceBytes(TraceLink::kTcp, TraceDirection::kReceived, buffer, got);
  return got;
}

// Makes at most one recv per piece of length: 10000 bytes are asked for as 4096, 4096 and 1808. A
// short read is not made up later, so the total may stay below length, and it can never exceed it.
int32_t CSktComm::RecvTimeout(void* buffer, int32_t length, int32_t timeoutMs) {
  if (!CheckTimedReceive(buffer, length, timeoutMs)) return kSocketFailed;
  BYTE* out = static_cast<BYTE*>(buffer);
  int32_t total = 0;
  bool firstWait = true;
  int32_t emptyReceives = 0;
  timeval wait = MsToTimeval(timeoutMs);
  BYTE scratch[kPieceBytes] = {};
  int32_t remaining = length;
  while (remaining > 0) {
    const int32_t piece = remaining > kPieceBytes ? kPieceBytes : remaining;
    remaining -= piece;
    int ready = WaitReadable(m_hSocket, wait);
    if (ready == 0) break;
    if (ready < 0) return kSocketFailed;
    // The caller's timeout covers only the wait for the first data; from then on a short silence
    // ends the receive.
    if (firstWait) {
      firstWait = false;
      wait = MsToTimeval(kIdleWaitMs);
    }
    memset(scratch, 0, sizeof scratch);
    int n = winsock::recv(m_hSocket, scratch, piece, 0);
    if (n > 0) {
      memcpy(out + total, scratch, static_cast<size_t>(n));
      TraceBytes(TraceLink::kTcp, TraceDirection::kReceived, scratch, n);
      total += n;
      emptyReceives = 0;
    } else if (++emptyReceives > kMaxEmptyReceives) {
      return total;
    }
  }
  // firstWait is still set only if nothing became readable in time or length was 0; otherwise the
  // total is returned, which may be 0.
  return firstWait ? kSocketTimedOut : total;
}

// Collects bytes until the line falls quiet, for replies of unknown length. A sender that pauses
// longer than kIdleWaitMs has its data split over two calls.
int32_t CSktComm::RecvUntilIdle(void* buffer, int32_t size, int32_t timeoutMs) {
  if (!CheckTimedReceive(buffer, size, timeoutMs)) return kSocketFailed;
  int ready = WaitReadable(m_hSocket, MsToTimeval(timeoutMs));
  if (ready == 0) return kSocketTimedOut;
  if (ready < 0) return kSocketFailed;
  BYTE* out = static_cast<BYTE*>(buffer);
  int32_t total = 0;
  int32_t emptyReceives = 0;
  BYTE scratch[kPieceBytes] = {};
  for (;;) {
    memset(scratch, 0, sizeof scratch);
    int n = winsock::recv(m_hSocket, scratch, kPieceBytes, 0);
    if (n > 0) {
      // Summed in 64 bits: size may lie close to the 32-bit limit.
      if (static_cast<int64_t>(total) + n > size) {
        // With size 100, 90 bytes held and 20 arriving, the call fails: the new piece is not
        // copied and the count of the earlier 90 is not reported.
        SetError(kBufferTooSmall);
        return kSocketBufferTooSmall;
      }
      memcpy(out + total, scratch, static_cast<size_t>(n));
      TraceBytes(TraceLink::kTcp, TraceDirection::kReceived, scratch, n);
      total += n;
      emptyReceives = 0;
    } else if (++emptyReceives > kMaxEmptyReceives) {
      // A closed connection stays readable while recv returns 0, so without this limit the loop
      // would never end; the third empty receive in a row stops it.
      return total;
    }
    ready = WaitReadable(m_hSocket, MsToTimeval(kIdleWaitMs));
    if (ready == 0) return total;
    if (ready < 0) return kSocketFailed;
  }
}

int32_t CSktComm::DropPending(std::vector<BYTE>* kept) {
  if (m_hSocket <= 0) return 0;
  BYTE scratch[kDropPieceBytes];
  int32_t dropped = 0;
  for (int i = 0; i < kDropReadsMost; ++i) {
    if (WaitReadable(m_hSocket, timeval{0, 0}) <= 0) return dropped;
    // Ready with nothing to read: the peer closed the link; the send that
    // follows reports it.
    const int got = winsock::recv(m_hSocket, scratch, kDropPieceBytes, 0);
    if (got <= 0) return dropped;
    TraceBytes(TraceLink::kTcp, TraceDirection::kDiscarded, scratch, got);
    if (kept != nullptr) kept->insert(kept->end(), scratch, scratch + got);
    dropped += got;
  }
  return dropped;
}

// Close must come first, since Connect refuses while a socket is held.
BYTE CSktComm::Reconnect() {
  Close();
  return Connect(m_szHost, m_nPort);
}

BYTE CSktComm::Listen(int32_t port) {
  if (!CheckOpen(port > 0)) return 0;
  if (!StartAndCreate(2)) return 0;
  sockaddr_in local;
  memset(&local, 0, sizeof local);
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(static_cast<uint16_t>(port));
  if (winsock::bind(m_hSocket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    SetError(kBindFailed);
    Close();
    return 0;
  }
  if (winsock::listen(m_hSocket, SOMAXCONN) != 0) {
    SetError(kListenFailed);
    Close();
    return 0;
  }
  // This is the same field Connect uses for the peer's port, so GetPort now gives the listening
  // port.
  m_nPort = port;
  return 1;
}

// Blocks until a peer connects. The accepted socket is returned but not kept here, so the caller
// has to close it or hand it to an object through SetSocket.
int32_t CSktComm::Accept(sockaddr_in* peer) {
  if (m_hSocket <= 0) {
    SetError(kNoSocket);
    return 0;
  }
  sockaddr_in scratch;
  sockaddr_in* target = peer != nullptr ? peer : &scratch;
  int addrLen = sizeof(sockaddr_in);
  return winsock::accept(m_hSocket, reinterpret_cast<sockaddr*>(target), &addrLen);
}

// Unlike Close, this also forgets the peer, so a following Reconnect is refused until a new
// Connect succeeds.
void CSktComm::Reset() {
  Close();
  memset(m_szHost, 0, sizeof m_szHost);
  m_nPort = -1;
  memset(m_szError, 0, sizeof m_szError);
}

CSktComm& CSktComm::TakeOver(CSktComm& other) {
  // Taking over from itself would close the very socket it means to keep.
  if (&other == this) return *this;
  Close();
  SetSocket(other.GetSocket());
  other.SetSocket(kClosedSocket);
  memcpy(m_szHost, other.m_szHost, sizeof m_szHost);
  m_nPort = other.m_nPort;
  memcpy(m_szError, other.m_szError, sizeof m_szError);
  m_connectFailure = other.m_connectFailure;
  return *this;
}
