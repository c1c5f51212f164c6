// The smallest stop-and-wait downloader: the same frames as the tool, each
// sent once as soon as the previous answer is in, no pauses and no retries.
// The benchmark's yardstick for the tool's own overheads, on TCP and on a
// serial line (where it also shows what the simulated line itself costs).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace measure {

struct ReferenceResult {
  bool ok = false;
  double seconds = 0;  // from opening the link to the last answer
  std::string error;
};

// Downloads the image over 127.0.0.1:port, or over the serial device (a
// terminal, set raw). Each answer must come within answerLimitMs, carry the
// request's code with the answer bit, and, for erase and writes, status 0.
ReferenceResult ReferenceDownloadTcp(uint16_t port, const std::vector<uint8_t>& image, int answerLimitMs);
ReferenceResult ReferenceDownloadSerial(const std::string& device, const std::vector<uint8_t>& image,
                                        int answerLimitMs);

}  // namespace measure
