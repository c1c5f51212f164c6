// The unit's network side: listens on one address, serves one connection at
// a time and takes the next once the host closes (or a fault closes) it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "sim/io.h"
#include "sim/unit.h"

namespace sim {

class TcpServer {
 public:
  explicit TcpServer(Unit& unit) : unit_(unit) {}
  ~TcpServer() { Stop(); }
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  // host: a dotted IPv4 address; port 0 picks a free port (see Port()).
  // False with a sentence in *error when the address is bad or taken.
  bool Start(const std::string& host, uint16_t port, std::string* error);
  // Closes the connection and the listener; waits for the thread (bounded:
  // every wait of the thread watches the stop signal).
  void Stop();

  // A converter with a single session that it frees only this long after
  // a close: while a session runs and for ms after it ends, connects are
  // refused (nothing listens). 0, the default: the next connection waits in
  // the backlog and is taken at once. Set before Start.
  void SetLateSession(uint32_t ms) { lateSessionMs_ = ms; }

  uint16_t Port() const { return port_; }
  uint32_t Connections() const { return connections_.load(); }  // accepted so far
  bool Connected() const { return connected_.load(); }

 private:
  void Run();
  void Serve(int conn);
  // After a session of a late-freeing converter: the hold, then listening
  // again on the same port. False when stopped meanwhile.
  bool ReleaseLate();

  Unit& unit_;
  Worker worker_;
  int listener_ = -1;
  std::string host_;
  uint32_t lateSessionMs_ = 0;
  uint16_t port_ = 0;
  std::atomic<uint32_t> connections_{0};
  std::atomic<bool> connected_{false};
};

}  // namespace sim
