// A scripted unit at the far end of a real link (a loopback TCP connection
// or a pseudo-terminal): records every byte the tool sends, cuts request
// frames out of them and answers each one as the test's script says. For
// checking frames byte for byte and for answer timings that the simulated
// unit does not produce.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {
class PtyPair;
}

using Bytes = std::vector<uint8_t>;

struct RawReply {
  int delayMs = 0;  // pause before the bytes go out
  Bytes bytes;
};

class RawUnit {
 public:
  // Gets each request frame (start byte to check byte) and its index from 0;
  // returns what to send back, in order.
  using Script = std::function<std::vector<RawReply>(const Bytes& frame, int index)>;

  RawUnit();
  ~RawUnit();
  RawUnit(const RawUnit&) = delete;
  RawUnit& operator=(const RawUnit&) = delete;

  // Listens on 127.0.0.1 (Port()) and serves the first connection.
  bool StartTcp();
  uint16_t Port() const { return m_port; }
  // Opens a pseudo-terminal; the tool opens DevicePath() as its serial port.
  bool StartPty();
  // Plays the device on the master side of a pair the test holds, so that
  // the test can also write to or hang up that side itself while no unit runs.
  bool StartOn(testsupport::PtyPair* pty);
  std::string DevicePath() const;
  void Stop();

  void SetScript(Script script);
  Bytes Received() const;
  std::vector<Bytes> Frames() const;
  // Times the six wake bytes appear in what was received.
  int WakeCount() const;
  // Waits up to ms until at least n frames have come.
  bool WaitFrames(size_t n, int ms) const;
  // Replies (RawReply entries) whose bytes have all gone out to the tool.
  size_t RepliesSent() const { return m_repliesSent.load(); }

  // An answer frame: AA, payload + 1, code | 0x40, payload, check byte.
  static Bytes Answer(uint8_t code, const Bytes& payload);

 private:
  void Run();
  void Take(const uint8_t* data, size_t n);
  void Reply(const std::vector<RawReply>& replies);

  int m_listener = -1;
  int m_conn = -1;
  std::unique_ptr<testsupport::PtyPair> m_ownPty;
  testsupport::PtyPair* m_pty = nullptr;
  int m_stop[2] = {-1, -1};
  uint16_t m_port = 0;
  std::thread m_thread;
  mutable std::mutex m_mutex;
  Script m_script;
  Bytes m_received;
  Bytes m_pending;
  std::vector<Bytes> m_frames;
  std::atomic<size_t> m_repliesSent{0};
};
