// What the download worker found out beyond its status texts: whether the
// flash was read back, and which step failed when it knows better than the
// last attempt tells. Written by the worker, read once it has ended.
#pragma once

#include <string>
#include <vector>

#include "protocol/download_rounds.h"

struct DownloadFindings {
  std::string readBackWhy;      // why the image was read back; empty when it was not
  bool imageReadBack = false;   // the whole image read back equal after its last write
  bool recordReadBack = false;  // the information record read back equal
  // The step that failed last ("handshake", "erase", "piece", "link",
  // "read-back", "record", "exit"), and why when the worker found that out
  // itself.
  std::string failedStep;
  std::string detail;
  std::vector<RoundReport> rounds;  // one a round, in order

  void Fail(const char* step, const std::string& why) {
    failedStep = step;
    detail = why;
  }
};

extern DownloadFindings g_downloadFindings;
