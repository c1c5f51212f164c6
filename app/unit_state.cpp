/*
 * Runs one verify, identify or backup job in one or more rounds, each started from nothing.
 * RunUnitState owns the round loop, g_bRunning and the closing exit request, while OneRound wakes
 * the unit, reads its record, then compares or reads a range and writes what it learns into the
 * shared findings. Only a kFailed outcome past the handshake can lead to a reopen and another
 * round.
 */
#include "app/unit_state.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "app/single_commands.h"
#include "protocol/download_texts.h"
#include "protocol/progress.h"
#include "protocol/flow.h"
#include "state/globals.h"

namespace {
std::string Hex32(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

bool Running() { return g_bRunning.load() == 1; }

// One round: wake, record, range. Returns the outcome; kFailed with the
// step and the detail in *found.
UnitStateOutcome OneRound(const UnitStateJob& r, IDownloadView* view, UnitStateFindings* found, DWORD* at) {
  *at = kInfoRecordAddr;
  view->SetStatusText(kTextReadingUnit);
  if (std::strcmp(RunEnterIap(), kTextEnterIapDone) != 0) {
    // A stop during the wake can end in the same failure text, so g_bRunning decides between an
    // abort and a failed handshake.
    if (!Running()) return UnitStateOutcome::kAborted;
    found->failedStep = RoundStep::kHandshake;
    found->detail = "the bootloader did not answer the enter request";
    return UnitStateOutcome::kFailed;
  }
  if (!ReadUnitRecord(&found->record)) {
    found->failedStep = RoundStep::kRecord;
    found->detail = "no two reads of the information record at " + Hex32(kInfoRecordAddr) + " came alone and agreed";
    return UnitStateOutcome::kFailed;
  }
  found->recordRead = true;
  if (!Running()) return UnitStateOutcome::kAborted;
  DWORD from = kImageStartAddr;
  int32_t size = 0;
  if (r.job == UnitJob::kVerify) {
    BYTE expected[kRecordBytes];
    RecordBytes(kImageStartAddr, static_cast<DWORD>(r.imageSize), expected);
    // A differing record does not end the round: the image is still compared, so the findings tell
    // about both.
    found->recordEqual = std::memcmp(expected, found->record.bytes, kRecordBytes) == 0;
    CReadCounts counts(UnitReadPiece(), kRecordBytes);
    theFlow.SettleLine();
    ShowProgress(view, 0, r.imageSize);
    VerifyStop stop;
    switch (CompareWithFlash(r.image, r.imageSize, kImageStartAddr, &counts, view, g_bRunning, &stop)) {
      case VerifyResult::kSame:
        found->imageEqual = true;
        break;
      case VerifyResult::kDiffers:
        found->difference = stop;
        break;
      case VerifyResult::kNoAnswer:
        *at = stop.address;
        found->failedStep = RoundStep::kReadBack;
        found->detail = "the unit did not confirm reading " + Hex32(stop.address) + " (no answer that came alone)";
        return UnitStateOutcome::kFailed;
      case VerifyResult::kAborted:
        return UnitStateOutcome::kAborted;
    }
    // An equal image under a differing record is kDiffers too, and then difference keeps its
    // default values.
    return found->imageEqual && found->recordEqual ? UnitStateOutcome::kSame : UnitStateOutcome::kDiffers;
  }
  // A backup size above 0 wins even over a valid record and reads from kImageStartAddr. Otherwise
  // the record gives both start and size, and an invalid one ends the round before any range is
  // read.
  if (r.job == UnitJob::kBackup && r.backupSize > 0) {
    size = r.backupSize;
  } else if (found->record.Valid()) {
    from = found->record.start;
    size = static_cast<int32_t>(found->record.size);
  } else {
    return UnitStateOutcome::kNoValidRecord;
  }
  found->readFrom = from;
  DWORD stop = 0;
  switch (ReadUnitRange(from, size, &found->held, view, &stop)) {
    case RangeResult::kRead:
      return UnitStateOutcome::kRead;
    case RangeResult::kNoAnswer:
      *at = stop;
      found->failedStep = RoundStep::kReadBack;
      found->detail = "the unit did not confirm reading " + Hex32(stop) + " (no answer that came alone)";
      return UnitStateOutcome::kFailed;
    case RangeResult::kDisagree:
      *at = stop;
      found->failedStep = RoundStep::kReadBack;
      found->detail = "two reads of " + Hex32(stop) + " gave different bytes: the unit's answers cannot be trusted";
      return UnitStateOutcome::kFailed;
    case RangeResult::kAborted:
      break;
  }
  return UnitStateOutcome::kAborted;
}
}  // namespace

std::string UnitDifferenceText(const VerifyStop& stop) {
  char text[64];
  std::snprintf(text, sizeof text, "at 0x%08X: file %02X, unit %02X", static_cast<unsigned>(stop.address), stop.wrote,
                stop.read);
  return text;
}

std::string RecordText(const UnitRecord& record) {
  std::string text;
  char piece[4];
  for (int i = 0; i < kRecordBytes; ++i) {
    // A space, two digits and the terminator fill the 4 bytes of piece exactly.
    std::snprintf(piece, sizeof piece, i == 0 ? "%02X" : " %02X", record.bytes[i]);
    text += piece;
  }
  return text;
}

UnitStateFindings RunUnitState(const UnitStateJob& r) {
  IDownloadView* view = r.view;
  UnitStateFindings result;
  UnitStateFindings* found = &result;
  // Must come before the loop: OneRound gives kAborted after the record read whenever this is not
  // 1.
  g_bRunning.store(1);
  // Without a reopener there is one round whatever r.rounds says; 0 or less counts as 1.
  const int32_t rounds = r.reopener == nullptr || r.rounds < 1 ? 1 : r.rounds;
  UnitStateOutcome outcome = UnitStateOutcome::kFailed;
  for (int32_t round = 1; round <= rounds; ++round) {
    const auto began = std::chrono::steady_clock::now();
    // Only the round reports survive the reset, so a record or a difference from a failed round
    // cannot mix with the next one's.
    const std::vector<RoundReport> kept = found->rounds;
    *found = UnitStateFindings();
    found->rounds = kept;
    DWORD at = 0;
    outcome = OneRound(r, view, found, &at);
    RoundReport report;
    report.round = round;
    report.fromAddress = kImageStartAddr;
    // kDiffers and kNoValidRecord count as complete here: the round got its answer.
    report.ended = outcome == UnitStateOutcome::kFailed    ? found->failedStep
                   : outcome == UnitStateOutcome::kAborted ? RoundStep::kAborted
                                                           : RoundStep::kComplete;
    report.failedAddress = at;
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    found->rounds.push_back(report);
    if (outcome != UnitStateOutcome::kFailed) break;
    // A handshake that failed never reached the bootloader: another round
    // would only wait as long again.
    if (round == rounds || found->failedStep == RoundStep::kHandshake || !Running()) break;
    if (r.observer != nullptr) r.observer->NextRound(report, found->detail, round + 1, kImageStartAddr);
    // When the link does not come back, the outcome and findings of the round just ended stand.
    if (!r.reopener->Reopen()) break;
  }
  // The unit leaves its bootloader whatever the reads found; an abort too,
  // since nothing was written that the exit could strand.
  if (found->recordRead || outcome == UnitStateOutcome::kFailed) {
    // The exit request runs with the abort flag down, and the flag is raised again afterwards so
    // that the caller still sees the abort. A stop during the wake does not get here: recordRead
    // is false and the outcome is kAborted.
    const bool aborted = g_bCommandAborted.exchange(false);
    found->toldToLeave = theFlow.ExitIap() == 1;
    if (aborted) g_bCommandAborted.store(true);
  }
  g_bRunning.store(0);
  found->outcome = outcome;
  switch (outcome) {
    case UnitStateOutcome::kSame:
      view->SetStatusText(kTextUnitHoldsImage);
      break;
    case UnitStateOutcome::kDiffers:
      view->SetStatusText(kTextUnitDiffers);
      break;
    case UnitStateOutcome::kRead:
      view->SetStatusText(r.job == UnitJob::kBackup ? kTextBackupRead : kTextIdentified);
      break;
    case UnitStateOutcome::kNoValidRecord:
      view->SetStatusText(kTextNoValidRecord);
      break;
    case UnitStateOutcome::kFailed:
      view->SetStatusText(found->failedStep == RoundStep::kHandshake ? kTextCheckLink : "Read Error!");
      break;
    case UnitStateOutcome::kAborted:
      break;
  }
  return result;
}
