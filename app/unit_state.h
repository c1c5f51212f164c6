// Learning what a unit holds without writing it: verify an image against
// its flash, identify the image its record describes, or back that image
// up. The unit is woken into its bootloader only for the reads and is told
// to leave afterwards, whatever they found. Each is a job like a download
// (protocol/download_job.h): given its view, rounds, link reopener and
// round observer, it returns its findings. Runs on the caller's thread;
// Ctrl-C (g_bRunning cleared) stops the reads at the next piece.
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"
#include "protocol/download_rounds.h"
#include "protocol/download_view.h"
#include "protocol/unit_reads.h"

enum class UnitJob { kVerify, kIdentify, kBackup };

constexpr const char* kTextReadingUnit = "Reading the unit...";
constexpr const char* kTextUnitHoldsImage = "Verify: the unit holds the image";
constexpr const char* kTextUnitDiffers = "Verify: the unit does not hold the image";
constexpr const char* kTextIdentified = "Identify finished!";
constexpr const char* kTextNoValidRecord = "no valid record";
constexpr const char* kTextBackupRead = "Backup read!";
// Said once the reads are over: the unit was not left in its bootloader.
constexpr const char* kTextToldToLeave =
    "the unit was in its bootloader only while it was read; it was told to leave and runs its application again";
constexpr const char* kTextNotLeft =
    "the unit did not confirm leaving its bootloader: it may still wait there (run the exit command)";

struct UnitStateJob {
  UnitJob job = UnitJob::kIdentify;
  IDownloadView* view = nullptr;  // the status texts and the progress
  const BYTE* image = nullptr;  // verify: the image as it would be flashed at kImageStartAddr
  int32_t imageSize = 0;
  int32_t backupSize = 0;       // backup: bytes from kImageStartAddr; 0 takes the record's image
  int32_t rounds = 1;           // rounds the job may make, each one from the start
  ILinkReopener* reopener = nullptr;   // opens the link again between rounds; null makes one round
  IRoundObserver* observer = nullptr;  // told when a round is followed by another; may be null
};

enum class UnitStateOutcome {
  kSame,           // verify: image and record equal
  kDiffers,        // verify: a byte or the record differs (believed after reading it again)
  kRead,           // identify, backup: the image read, both passes equal
  kNoValidRecord,  // identify, backup without a size: the record describes no image
  kFailed,         // the unit could not be read: failedStep and detail say why
  kAborted,        // g_bRunning was cleared
};

struct UnitStateFindings {
  UnitStateOutcome outcome = UnitStateOutcome::kFailed;
  bool recordRead = false;
  UnitRecord record;
  bool recordEqual = false;     // verify: the record describes the image
  bool imageEqual = false;      // verify: the image's range read equal
  VerifyStop difference;        // verify: the first differing byte (wrote = the file's)
  DWORD readFrom = 0;           // identify, backup: what was read
  std::vector<BYTE> held;
  RoundStep failedStep = RoundStep::kNone;  // kHandshake, kRecord, kReadBack
  std::string detail;
  bool toldToLeave = false;     // the unit confirmed the exit request
  std::vector<RoundReport> rounds;
};

// Runs the job on the open link; the status texts and the progress go to
// its view. Sets g_bRunning to 1 for the reads and leaves it at 0.
UnitStateFindings RunUnitState(const UnitStateJob& job);

// "at 0x08004047: file 5A, unit FF".
std::string UnitDifferenceText(const VerifyStop& stop);
// "XX XX ..." of the record's 8 bytes.
std::string RecordText(const UnitRecord& record);
