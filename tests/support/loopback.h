// Loopback TCP helpers for tests: a listener on 127.0.0.1 with an
// ephemeral port, and bounded reads and writes on plain descriptors.
// Nothing here talks to any address but 127.0.0.1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace loopback {

// Owns one descriptor; closes it when destroyed.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release();
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A listening socket on 127.0.0.1; port() is valid when ok().
class Listener {
 public:
  Listener();
  bool ok() const { return fd_.valid(); }
  uint16_t port() const { return port_; }
  // The next connection within timeoutMs, or an invalid Fd.
  Fd Accept(int timeoutMs);
  void Close() { fd_.Reset(); }

 private:
  Fd fd_;
  uint16_t port_ = 0;
};

// A port of 127.0.0.1 that was free a moment ago; 0 if none could be had.
// Connecting to it is refused (unless someone takes it meanwhile).
uint16_t UnusedPort();

// A plain client connection to 127.0.0.1:port, or an invalid Fd.
Fd ConnectTo(uint16_t port);

// Writes all n bytes; false on error.
bool SendAll(int fd, const void* data, size_t n);
// Reads until n bytes have come, the peer closes or timeoutMs has passed
// in all; returns the bytes read.
size_t ReadUpTo(int fd, void* buffer, size_t n, int timeoutMs);
// Waits up to timeoutMs until at least n bytes are queued for reading.
bool WaitQueued(int fd, size_t n, int timeoutMs);
// True when the peer's end is closed: a read within timeoutMs finds the end
// of the stream (data still queued before it is discarded).
bool SeesEnd(int fd, int timeoutMs);

}  // namespace loopback
