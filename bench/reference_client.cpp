/*
 * Times a download by sending the frames from DownloadRequests one by one, each after the answer
 * to the one before has been checked. The two entry functions differ in how they open a Link;
 * Download then drives either kind the same way, matching each frame read against its request. The
 * first failure ends the run: its text goes into the result, ok stays false and nothing is sent
 * again. A Link must be opened before it sends or reads, and it closes its descriptor when the
 * entry function returns.
 */
#include "bench/reference_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "bench/exchange.h"

namespace measure {

namespace {
using Clock = std::chrono::steady_clock;

class Link {
 public:
  ~Link() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ConnectTcp(uint16_t port) {
    socket_ = true;
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    // Without this, a small frame could be held back until earlier bytes are acknowledged, which
    // would count as download time.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  bool OpenSerial(const std::string& device) {
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    // Raw mode keeps the terminal from echoing, translating or holding back bytes of a binary
    // frame; the line speed stays as it was found.
    if (fd_ < 0 || ::tcgetattr(fd_, &tio) != 0) return false;
    ::cfmakeraw(&tio);
    return ::tcsetattr(fd_, TCSANOW, &tio) == 0;
  }
  bool SendAll(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
      // the process. A terminal is no socket, so it needs write; either call may take only part of
      // the bytes.
      const ssize_t n = socket_ ? ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                                : ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // Reads until one whole answer frame is held (bytes before its start byte
  // dropped); false when limitMs passes or the link ends first.
  bool ReadAnswer(int limitMs, std::vector<uint8_t>* frame) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    frame->clear();
    while (true) {
      size_t start = 0;
      while (start < frame->size() && (*frame)[start] != 0xAA) ++start;
      frame->erase(frame->begin(), frame->begin() + start);
      // A length byte of 0x82 means 2 payload bytes, so the frame is whole at 5: start, length,
      // payload and check byte. Bytes read beyond it are dropped, not kept for the next call.
      if (frame->size() >= 2 && frame->size() >= size_t{(*frame)[1] & 0x7Fu} + 3) {
        frame->resize(((*frame)[1] & 0x7Fu) + 3);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      // Once the deadline has passed the wait is 0, so bytes already there are still taken before
      // giving up.
      const int r = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      uint8_t buf[512];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      frame->insert(frame->end(), buf, buf + n);
    }
  }

 private:
  int fd_ = -1;
  bool socket_ = false;
};

// Relies on ReadAnswer having cut the frame to length + 3 bytes, so that the check byte exists.
// For request code 0x31, payload 71 00 with check 71 fits: 0x71 has the answer bit 0x40 and 0x31
// in its low six bits, and the status is 0.
bool AnswerFits(const std::vector<uint8_t>& request, const std::vector<uint8_t>& answer) {
  const uint8_t code = request[2] & 0x7F;
  const size_t length = answer[1] & 0x7Fu;
  uint8_t check = 0;
  for (size_t i = 2; i < 2 + length; ++i) check ^= answer[i];
  if (length == 0 || check != answer[2 + length]) return false;
  if ((answer[2] & 0x3F) != code || (answer[2] & 0x40) == 0) return false;
  const bool hasStatus = code == 0x31 || code == 0x32;
  return !hasStatus || (length == 2 && answer[3] == 0);
}

void Download(Link& link, const std::vector<uint8_t>& image, int answerLimitMs, ReferenceResult* result) {
  const std::vector<std::vector<uint8_t>> requests = DownloadRequests(image);
  // The wake bytes have no answer: they go out with the enter frame.
  std::vector<uint8_t> first = requests[0];
  first.insert(first.end(), requests[1].begin(), requests[1].end());
  std::vector<uint8_t> answer;
  // Starts at 1 because first already carries request 0.
  for (size_t i = 1; i < requests.size(); ++i) {
    if (!link.SendAll(i == 1 ? first : requests[i])) {
      result->error = "the link failed at request " + std::to_string(i);
      return;
    }
    if (!link.ReadAnswer(answerLimitMs, &answer) || !AnswerFits(requests[i], answer)) {
      result->error = "no fitting answer to request " + std::to_string(i);
      return;
    }
  }
  result->ok = true;
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }
}  // namespace

ReferenceResult ReferenceDownloadTcp(uint16_t port, const std::vector<uint8_t>& image, int answerLimitMs) {
  ReferenceResult result;
  const auto start = Clock::now();
  Link link;
  if (!link.ConnectTcp(port)) {
    result.error = "cannot connect to 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    return result;
  }
  Download(link, image, answerLimitMs, &result);
  result.seconds = SecondsSince(start);
  return result;
}

ReferenceResult ReferenceDownloadSerial(const std::string& device, const std::vector<uint8_t>& image,
                                        int answerLimitMs) {
  ReferenceResult result;
  const auto start = Clock::now();
  Link link;
  if (!link.OpenSerial(device)) {
    result.error = "cannot open " + device + " as a raw terminal: " + std::strerror(errno);
    return result;
  }
  Download(link, image, answerLimitMs, &result);
  result.seconds = SecondsSince(start);
  return result;
}

}  // namespace measure
