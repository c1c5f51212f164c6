// What a download job found out beyond its status texts: whether the flash
// was read back, which step failed when it knows better than the last
// attempt tells, and what the link showed. Written by the job, returned by
// RunDownload (protocol/download_job.h).
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"
#include "protocol/download_rounds.h"
#include "protocol/link_health.h"
#include "protocol/round_step.h"

// What the unit holds as far as this download knows: the words said when
// a download ends without success are made of this.
struct UnitHolds {
  bool inBootloader = false;  // a handshake was answered
  bool eraseSent = false;     // an erase went out
  DWORD erasedFrom = 0;       // where the last erase began
  DWORD writtenTo = 0;        // the end of the pieces confirmed since that erase
  DWORD imageEnd = 0;         // where the last piece ends
  bool recordSent = false;    // a record write went out since the last erase
  bool exitSent = false;      // the exit went out, after the image and the record were read back
  bool exitConfirmed = false; // and the unit confirmed it
};

struct DownloadFindings {
  std::string readBackWhy;      // why the image was read back; empty when it was not
  bool imageReadBack = false;   // the whole image read back equal after its last write
  bool recordReadBack = false;  // the information record read back equal
  bool imageCompared = false;   // a comparison of the whole image ran to its end since the last erase
  // A confirmed write did not read back where it was sent: what was read
  // before proves nothing, and the image is read again before any record.
  bool imageTainted = false;
  uint32_t foreignAtProof = 0;  // answers to requests never sent, counted when the image was last proven
  RoundStep abortedStep = RoundStep::kNone;  // the step an abort stopped
  UnitHolds holds;
  // The step that failed last (kHandshake ... kExit), and why when the job
  // found that out itself.
  RoundStep failedStep = RoundStep::kNone;
  std::string detail;
  std::vector<RoundReport> rounds;  // one a round, in order
  LinkHealth health;                // what the link showed during the whole job
  // Writing only what differs: the image's pages found equal before the
  // first erase and left alone, and whether the download completed with
  // nothing erased or written at all (the unit held the image and record).
  uint32_t pagesSkipped = 0;
  bool alreadyCurrent = false;
  // What the unit held before: the comparison reached a verdict (every
  // read came alone and the link stayed clean), and whether the whole image
  // was found equal. Without a verdict nothing is known of it.
  bool flashCompared = false;
  bool imageHeld = false;

  void Fail(RoundStep step, const std::string& why) {
    failedStep = step;
    detail = why;
  }
  // A new round has no failure yet.
  void ClearFailure() {
    failedStep = RoundStep::kNone;
    detail.clear();
  }
};
