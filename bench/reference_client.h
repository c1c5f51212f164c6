// The smallest stop-and-wait downloader over TCP: the same frames as the
// tool, each sent once as soon as the previous answer is in, no pauses and
// no retries. The benchmark's yardstick for the tool's own overheads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace measure {

struct ReferenceResult {
  bool ok = false;
  double seconds = 0;  // from the connect to the last answer
  std::string error;
};

// Connects to 127.0.0.1:port and downloads the image. Each answer must come
// within answerLimitMs, carry the request's code with the answer bit, and,
// for erase and writes, status 0.
ReferenceResult ReferenceDownload(uint16_t port, const std::vector<uint8_t>& image, int answerLimitMs);

}  // namespace measure
