// One round of a download: wake the bootloader, erase and write from the
// first page not known good, read the image back, write the record and
// read it back, leave the bootloader.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "protocol/download_findings.h"
#include "protocol/download_rounds.h"
#include "protocol/download_view.h"
#include "protocol/page_book.h"
#include "protocol/verify_image.h"

// What the unit held before this download erased anything: its record and
// the first bytes of its first page, read by the probe.
struct UnitPrint {
  bool taken = false;
  BYTE record[kRecordBytes] = {};
  std::vector<BYTE> firstPage;
};

struct RoundPlan {
  int32_t round = 1;            // from 1
  bool lastRound = true;        // no round follows a failure of this one
  const std::vector<BYTE>* image = nullptr;
  CPageBook* book = nullptr;    // marked as pages prove good or must be written again
  UnitPrint* print = nullptr;   // taken by the first round's probe, compared after every reopen
  std::string linkName;         // "COM3", "192.0.2.7:8899": the name the link was opened by
  DownloadFindings* found = nullptr;  // the job's, carried from round to round
  bool readBackAlways = true;   // the job's read-back choice
  const std::atomic<BYTE>* running = nullptr;  // the job's abort flag: go on while it holds 1
};

// Runs one round; its report says how it ended (kComplete, kAborted or the
// step that failed) and what it did. True when the download is complete.
bool RunRound(IDownloadView* view, const RoundPlan& plan, RoundReport* report);
