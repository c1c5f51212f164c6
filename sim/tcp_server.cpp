#include "sim/tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/output_queue.h"

namespace sim {

bool TcpServer::Start(const std::string& host, uint16_t port, std::string* error) {
  Stop();
  const std::string where = host + ":" + std::to_string(port);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    *error = "'" + host + "' is not an IPv4 address such as 127.0.0.1";
    return false;
  }
  if (!worker_.Ok()) {
    *error = std::string("cannot create the stop pipe: ") + std::strerror(errno);
    return false;
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) {
    *error = std::string("cannot create a socket: ") + std::strerror(errno);
    return false;
  }
  const int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 1) != 0) {
    const int err = errno;
    *error = err == EADDRINUSE ? "port " + where + " is already in use; stop the program using it or choose another port"
                               : "cannot listen on " + where + ": " + std::strerror(err);
    ::close(listener_);
    listener_ = -1;
    return false;
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  worker_.Start([this] { Run(); });
  return true;
}

void TcpServer::Stop() {
  worker_.Stop();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

void TcpServer::Run() {
  while (true) {
    pollfd p[2] = {{worker_.Signal().Fd(), POLLIN, 0}, {listener_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
    if (p[0].revents & POLLIN) return;
    if (!(p[1].revents & POLLIN)) continue;
    const int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (conn < 0) continue;
    // Each piece of a split answer must leave as its own segment.
    const int on = 1;
    ::setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ++connections_;
    connected_ = true;
    unit_.ResetInput();
    Serve(conn);
    ::close(conn);
    connected_ = false;
  }
}

void TcpServer::Serve(int conn) {
  WriteOptions options;
  options.socket = true;
  OutputQueue queue;
  uint8_t buf[2048];
  while (true) {
    std::vector<Output> outputs;
    switch (WaitForInput(conn, worker_.Signal(), unit_.HasPartialInput(), queue.MsUntilNext())) {
      case InputEvent::kStop:
        return;
      case InputEvent::kIdle:
        outputs = unit_.InputIdle(Link::kTcp);
        break;
      case InputEvent::kReadable:
      case InputEvent::kHangUp: {
        const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
        if (n > 0) outputs = unit_.Feed(Link::kTcp, buf, static_cast<size_t>(n));
        break;
      }
      case InputEvent::kNothing:
        break;
    }
    queue.Push(outputs);
    if (queue.Flush(conn, worker_.Signal(), options) != SendResult::kOk) return;
  }
}

}  // namespace sim
