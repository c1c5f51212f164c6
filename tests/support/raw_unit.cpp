/*
 * Runs one worker thread that reads the link, cuts request frames from the stream and sends the
 * scripted answers. Run waits on the link and a stop pipe together, Take records and splits what
 * came, and Reply paces the answers. The mutex guards the script and the recorded data, which the
 * test thread reads as copies. Set the script before the tool sends, as a frame that finds no
 * script gets no answer.
 */
#include "support/raw_unit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "support/pty_pair.h"

namespace {
constexpr int kPollMs = 20;
constexpr uint8_t kWake[6] = {0xFF, 0xFF, 0x03, 0xF0, 0xF3, 0xFF};

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}
}  // namespace

RawUnit::RawUnit() {
  if (pipe(m_stop) != 0) m_stop[0] = m_stop[1] = -1;
}

RawUnit::~RawUnit() {
  Stop();
  CloseFd(&m_stop[0]);
  CloseFd(&m_stop[1]);
}

bool RawUnit::StartTcp() {
  m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in addr is 0, so the kernel picks one. It is stored before the thread starts, which
  // lets Port() be read without a lock.
  if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(m_listener, 1) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    CloseFd(&m_listener);
    return false;
  }
  m_port = ntohs(addr.sin_port);
  m_thread = std::thread([this] { Run(); });
  return true;
}

bool RawUnit::StartPty() {
  m_ownPty = std::make_unique<testsupport::PtyPair>();
  return StartOn(m_ownPty.get());
}

bool RawUnit::StartOn(testsupport::PtyPair* pty) {
  if (!pty->Ok()) return false;
  // The pair is borrowed and must outlive the run; only a pair made by StartPty is owned here.
  m_pty = pty;
  m_thread = std::thread([this] { Run(); });
  return true;
}

std::string RawUnit::DevicePath() const { return m_pty ? m_pty->SlavePath() : std::string(); }

void RawUnit::Stop() {
  if (m_thread.joinable()) {
    const char stop = 1;
    if (write(m_stop[1], &stop, 1) != 1) return;
    // The join must come before the closes below, because the worker uses these descriptors and
    // the pair without a lock.
    m_thread.join();
  }
  CloseFd(&m_conn);
  CloseFd(&m_listener);
  m_pty = nullptr;
  m_ownPty.reset();
}

void RawUnit::SetScript(Script script) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_script = std::move(script);
}

Bytes RawUnit::Received() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_received;
}

std::vector<Bytes> RawUnit::Frames() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_frames;
}

int RawUnit::WakeCount() const {
  const Bytes got = Received();
  int count = 0;
  // Stepping on by six counts whole, non-overlapping sequences.
  for (auto it = got.begin(); (it = std::search(it, got.end(), kWake, kWake + 6)) != got.end(); it += 6) ++count;
  return count;
}

bool RawUnit::WaitFrames(size_t n, int ms) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (Frames().size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last look, for frames that came during the final sleep or when ms is 0.
  return Frames().size() >= n;
}

Bytes RawUnit::Answer(uint8_t code, const Bytes& payload) {
  // The length byte counts the code and the payload, so a payload may have at most 254 bytes. Code
  // 0x21 with payload 05 gives AA 02 61 05 64.
  Bytes frame{0xAA, static_cast<uint8_t>(payload.size() + 1), static_cast<uint8_t>(code | 0x40)};
  frame.insert(frame.end(), payload.begin(), payload.end());
  uint8_t check = 0;
  // The check starts at index 2, leaving out the start and length bytes: 61 xor 05 is 64.
  for (size_t i = 2; i < frame.size(); ++i) check ^= frame[i];
  frame.push_back(check);
  return frame;
}

void RawUnit::Run() {
  while (true) {
    // Once a connection is accepted it takes the listener's place, so later clients are not
    // served.
    const int watched = m_pty ? m_pty->Master() : m_conn >= 0 ? m_conn : m_listener;
    pollfd p[2] = {{m_stop[0], POLLIN, 0}, {watched, POLLIN, 0}};
    if (poll(p, 2, kPollMs) < 0) return;
    // The stop byte is left unread, so that it still shows here after it has cut short a pause in
    // Reply.
    if (p[0].revents & POLLIN) return;
    // A hang-up is let through to the read and its sleep below; skipping it here would spin, as
    // poll reports it at once.
    if (!(p[1].revents & (POLLIN | POLLHUP))) continue;
    if (watched == m_listener) {
      m_conn = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      continue;
    }
    uint8_t buf[4096];
    const ssize_t n = read(watched, buf, sizeof buf);
    if (n > 0) {
      Take(buf, static_cast<size_t>(n));
    } else {
      // The tool closed the connection, or nothing was there after all.
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
  }
}

void RawUnit::Take(const uint8_t* data, size_t n) {
  std::vector<std::pair<Bytes, int>> complete;
  Script script;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.insert(m_received.end(), data, data + n);
    m_pending.insert(m_pending.end(), data, data + n);
    while (true) {
      // Bytes before a start byte, such as the wake bytes, are dropped here but stay in
      // m_received. With no start byte, everything pending goes.
      const auto start = std::find(m_pending.begin(), m_pending.end(), 0xAA);
      m_pending.erase(m_pending.begin(), start);
      // A frame is its length byte plus 3: start, length and check byte around the counted part.
      // AA 02 61 05 64 is 2 + 3 = 5 bytes. An incomplete frame stays for the next read, and the
      // check byte is not verified.
      if (m_pending.size() < 2 || m_pending.size() < static_cast<size_t>(m_pending[1]) + 3) break;
      const size_t total = static_cast<size_t>(m_pending[1]) + 3;
      Bytes frame(m_pending.begin(), m_pending.begin() + static_cast<long>(total));
      m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(total));
      m_frames.push_back(frame);
      complete.emplace_back(std::move(frame), static_cast<int>(m_frames.size()) - 1);
    }
    script = m_script;
  }
  if (!script) return;
  // Called without the lock, so a script may itself call Frames or SetScript, and the test can
  // read during the pauses.
  for (const auto& [frame, index] : complete) Reply(script(frame, index));
}

void RawUnit::Reply(const std::vector<RawReply>& replies) {
  for (const RawReply& reply : replies) {
    if (reply.delayMs > 0) {
      pollfd p{m_stop[0], POLLIN, 0};
      // Pausing on the stop pipe lets Stop end a long delay at once; the remaining replies are
      // then dropped.
      if (poll(&p, 1, reply.delayMs) != 0) return;
    }
    if (m_pty) {
      if (!m_pty->Send(reply.bytes)) return;
      ++m_repliesSent;
      continue;
    }
    size_t sent = 0;
    while (sent < reply.bytes.size()) {
      const ssize_t n = send(m_conn, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
    ++m_repliesSent;
  }
}
