#include "sim/tcp_server.h"

#include "sim/os_io.h"
#include "sim/output_queue.h"

namespace sim {

bool TcpServer::Start(const std::string& host, uint16_t port, std::string* error) {
  Stop();
  if (!worker_.Ok()) {
    *error = "cannot create the stop signal of the server thread";
    return false;
  }
  listener_ = os::OpenListener(host, port, &port_, error);
  if (listener_ < 0) return false;
  host_ = host;
  worker_.Start([this] { Run(); });
  return true;
}

void TcpServer::Stop() {
  // The thread must be finished before the listener is closed, since it may still be waiting on
  // that descriptor.
  worker_.Stop();
  if (listener_ >= 0) os::CloseSocket(listener_);
  listener_ = -1;
}

void TcpServer::Run() {
  while (true) {
    const InputEvent event = WaitForInput(listener_, worker_.Signal(), false);
    if (event == InputEvent::kStop) return;
    if (event != InputEvent::kReadable) continue;
    const int conn = os::AcceptConnection(listener_);
    if (conn < 0) continue;
    ++connections_;
    connected_ = true;
    if (lateSessionMs_ > 0) {
      // Its one session is taken: nothing else is let in.
      os::CloseSocket(listener_);
      listener_ = -1;
    }
    unit_.ResetInput();
    Serve(conn);
    os::CloseSocket(conn);
    connected_ = false;
    if (lateSessionMs_ > 0 && !ReleaseLate()) return;
  }
}

bool TcpServer::ReleaseLate() {
  if (worker_.Signal().WaitFor(lateSessionMs_)) return false;
  // The port was ours a moment ago; another program may take it meanwhile,
  // so the listener is tried again until the stop signal comes.
  constexpr uint32_t kRelistenRetryMs = 50;
  std::string error;
  uint16_t bound = 0;
  while ((listener_ = os::OpenListener(host_, port_, &bound, &error)) < 0) {
    if (worker_.Signal().WaitFor(kRelistenRetryMs)) return false;
  }
  return true;
}

namespace {
// Reads and drops what the host has sent so far. A close seen here is seen
// again by the next read.
void DiscardReceived(int conn) {
  uint8_t sink[2048];
  while (os::ReceiveSome(conn, sink, sizeof sink) > 0) {
  }
}
}  // namespace

void TcpServer::Serve(int conn) {
  WriteOptions options;
  options.socket = true;
  OutputQueue queue;
  const std::function<void()> discard = [conn] { DiscardReceived(conn); };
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
      // A hang-up is read like input, so bytes that came before the close still reach the unit;
      // the close itself then shows as 0.
      case InputEvent::kHangUp: {
        const long n = os::ReceiveSome(conn, buf, sizeof buf);
        if (n == 0 || n == -2) return;
        if (n > 0) outputs = unit_.Feed(Link::kTcp, buf, static_cast<size_t>(n));
        break;
      }
      case InputEvent::kNothing:
        break;
    }
    queue.Push(outputs);
    // Runs even when no bytes came in, because a line-delayed output from an earlier pass may now
    // be due.
    if (queue.Flush(conn, worker_.Signal(), options, discard) != SendResult::kOk) return;
  }
}

}  // namespace sim
