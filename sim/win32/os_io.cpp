// The unit's socket calls on Windows (Winsock 2). The stop signal is a
// connected pair of loopback sockets, so that one WSAPoll waits for input
// and for the stop together.
#include "sim/os_io.h"

#include "platform/win_types.h"

namespace sim {

namespace {

// Wraps Winsock sockets as int descriptors, with -1 for none, and waits on them together with the
// stop socket. OpenListener yields the listening descriptor, AcceptConnection a non-blocking
// connection from it, and WaitForInput or WaitWritable polls that connection beside the stop.
// ReceiveSome and WriteSome give a call that would block its own return value, so the caller can
// go back to waiting. A raised stop stays readable until Clear drains it.
constexpr short kReadable = POLLRDNORM;
constexpr short kWritable = POLLWRNORM;

// The step through unsigned int keeps a handle above 0x7FFFFFFF from being sign-extended on 64-bit
// Windows: 0x80000004 comes back as itself, not as 0xFFFFFFFF80000004.
SOCKET AsSocket(int fd) { return static_cast<SOCKET>(static_cast<unsigned int>(fd)); }
int AsFd(SOCKET s) { return s == INVALID_SOCKET ? -1 : static_cast<int>(s); }

// Winsock is started once for the process and kept until it ends.
void StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

void SetNonBlocking(SOCKET s) {
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
}

// Two connected loopback sockets: [0] to wait on, [1] to write to.
bool LoopbackPair(SOCKET pair[2]) {
  pair[0] = pair[1] = INVALID_SOCKET;
  SOCKET listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener == INVALID_SOCKET) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  // The address still has port 0, so the system chooses a free port and getsockname writes it into
  // addr for the connect below. That connect completes against the backlog, so this one thread can
  // call accept afterwards.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(listener, 1) == 0 &&
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    pair[1] = ::socket(AF_INET, SOCK_STREAM, 0);
    if (pair[1] != INVALID_SOCKET && ::connect(pair[1], reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      pair[0] = ::accept(listener, nullptr, nullptr);
    }
  }
  ::closesocket(listener);
  if (pair[0] != INVALID_SOCKET) return true;
  if (pair[1] != INVALID_SOCKET) ::closesocket(pair[1]);
  pair[1] = INVALID_SOCKET;
  return false;
}

// WSAPoll on up to two sockets; the result as WSAPoll gives it.
int Poll(WSAPOLLFD* entries, ULONG count, int ms) { return WSAPoll(entries, count, ms); }

std::string WinsockError(int err) { return "Winsock error " + std::to_string(err); }
}  // namespace

StopSignal::StopSignal() {
  StartWinsock();
  SOCKET pair[2];
  if (!LoopbackPair(pair)) return;
  // Clear reads until recv would block; on a blocking socket its last recv would hang. The writing
  // end stays blocking.
  SetNonBlocking(pair[0]);
  fds_[0] = AsFd(pair[0]);
  fds_[1] = AsFd(pair[1]);
}

StopSignal::~StopSignal() {
  for (int fd : fds_) {
    if (fd >= 0) ::closesocket(AsSocket(fd));
  }
}

void StopSignal::Raise() {
  const char one = 1;
  if (fds_[1] >= 0) ::send(AsSocket(fds_[1]), &one, 1, 0);
}

void StopSignal::Clear() {
  char sink[64];
  while (fds_[0] >= 0 && ::recv(AsSocket(fds_[0]), sink, sizeof sink, 0) > 0) {
  }
}

bool StopSignal::Raised() const { return WaitFor(0); }

// Polling does not consume the byte, so one Raise is seen by this and later waits until Clear
// runs.
bool StopSignal::WaitFor(uint32_t ms) const {
  WSAPOLLFD p{AsSocket(fds_[0]), kReadable, 0};
  return Poll(&p, 1, static_cast<int>(ms)) > 0;
}

InputEvent WaitForInput(int fd, const StopSignal& stop, bool framePending, int dueInMs) {
  WSAPOLLFD p[2] = {{AsSocket(stop.Fd()), kReadable, 0}, {AsSocket(fd), kReadable, 0}};
  const os::InputWait wait = os::InputWaitFor(framePending, dueInMs);
  const int r = Poll(p, 2, wait.ms);
  // WSAPoll reports hang-up and error without being asked for them, so they are passed on apart
  // from readable data.
  return os::InputEventOf(r, p[0].revents & kReadable, p[1].revents & kReadable, p[1].revents & (POLLHUP | POLLERR),
                          wait);
}

namespace os {

long WriteSome(int fd, const uint8_t* data, size_t count, bool socket) {
  if (!socket) return -1;  // only sockets on Windows
  const int n = ::send(AsSocket(fd), reinterpret_cast<const char*>(data), static_cast<int>(count), 0);
  if (n >= 0) return n;
  // 0 means there is no room now and the same bytes must be offered again; -1 is a real failure.
  return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

// True means the stop was raised. Room to write, a time-out and a failed poll all give false, so
// the caller learns of room by trying WriteSome again.
bool WaitWritable(int fd, const StopSignal& stop, int ms) {
  WSAPOLLFD p[2] = {{AsSocket(stop.Fd()), kReadable, 0}, {AsSocket(fd), kWritable, 0}};
  return Poll(p, 2, ms) > 0 && (p[0].revents & kReadable);
}

long ReceiveSome(int fd, uint8_t* buffer, size_t size) {
  const int n = ::recv(AsSocket(fd), reinterpret_cast<char*>(buffer), static_cast<int>(size), 0);
  if (n >= 0) return n;
  // recv gives 0 when the peer has closed in order, so "nothing yet" needs -1 and a failure -2.
  return WSAGetLastError() == WSAEWOULDBLOCK ? -1 : -2;
}

int OpenListener(const std::string& host, uint16_t port, uint16_t* boundPort, std::string* error) {
  StartWinsock();
  const std::string where = host + ":" + std::to_string(port);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    *error = "'" + host + "' is not an IPv4 address such as 127.0.0.1";
    return -1;
  }
  const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener == INVALID_SOCKET) {
    *error = "cannot create a socket: " + WinsockError(WSAGetLastError());
    return -1;
  }
  // Windows lets SO_REUSEADDR take a port in use; exclusive use refuses that.
  const BOOL on = TRUE;
  ::setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0) {
    // Taken before closesocket, which may overwrite the thread's last error.
    const int err = WSAGetLastError();
    *error = err == WSAEADDRINUSE ? "port " + where + " is already in use; stop the program using it or choose another port"
                                  : "cannot listen on " + where + ": " + WinsockError(err);
    ::closesocket(listener);
    return -1;
  }
  // When port 0 was asked for, only getsockname can tell which port the system picked.
  int len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  *boundPort = ntohs(addr.sin_port);
  return AsFd(listener);
}

int AcceptConnection(int listener) {
  const SOCKET conn = ::accept(AsSocket(listener), nullptr, nullptr);
  if (conn == INVALID_SOCKET) return -1;
  SetNonBlocking(conn);
  // Each piece of a split answer must leave as its own segment.
  const BOOL on = TRUE;
  ::setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  return AsFd(conn);
}

void CloseSocket(int fd) { ::closesocket(AsSocket(fd)); }

}  // namespace os
}  // namespace sim
