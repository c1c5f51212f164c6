// The soak's verdicts: what the tool said against what the unit holds.
#include <gtest/gtest.h>

#include "bench/soak_judge.h"

namespace {
using measure::Evidence;
using measure::Verdict;

// A download that went all the way: every step reached the unit.
Evidence Finished(const std::string& status, int exitCode) {
  // A full-success baseline: one enter, one erase, 20 write frames, image and record both right.
  // Rows copy it and then break single facts, so a field a row does not touch still says success.
  // A row about a failed download must clear recordRight and imageInFlash itself.
  Evidence e;
  e.exitCode = exitCode;
  e.status = status;
  e.imageInFlash = true;
  e.recordRight = true;
  e.enterFrames = 1;
  e.eraseFrames = 1;
  e.writeFrames = 20;
  return e;
}

// The name becomes part of the gtest test name, so it must be unique across the whole table and
// hold just letters and digits.
struct Row {
  const char* name;
  Evidence evidence;
  Verdict verdict;
};

// Spelled out here rather than taken from measure, so these copies do not follow a change of
// wording elsewhere.
const char kRecordError[] = "Record Error: download again, the unit will not start it";
const char kExitNotConfirmed[] =
    "Exit Error: image and record OK; unit may be in bootloader";

// The texts of the recovery rounds, and what a later round may end with
// over what the earlier ones left.
void AddRoundRows(std::vector<Row>* rows) {
  // Copies the evidence into the row, so e can be altered afterwards for the next row without
  // touching those already added. The order of the assignments below therefore matters.
  auto add = [rows](const char* name, const Evidence& e, Verdict v) { rows->push_back({name, e, v}); };
  Evidence e = Finished(kRecordError, 1);
  e.recordRight = false;
  e.recordErased = true;
  add("RecordErrorWithTheRecordErased", e, Verdict::kFailedRightly);
  // With recordRight also false, the record is now neither right nor blank: it holds some other
  // bytes. The unit still would not start the image, so the text stays true.
  e.recordErased = false;
  add("RecordErrorWithOtherBytesInTheRecord", e, Verdict::kFailedRightly);
  // The unit may have written it and lost only its answer.
  add("RecordErrorWithTheRecordWrittenAfterAll", Finished(kRecordError, 1), Verdict::kFailedRightly);
  // Reads that lie can hide the hole from the read-back; with the record
  // erased the unit will indeed not start it.
  e = Finished(kRecordError, 1);
  e.imageInFlash = false;
  e.recordRight = false;
  e.recordErased = true;
  e.rounds = 3;
  add("RecordErrorWithTheRecordErasedOverAPieceMissing", e, Verdict::kFailedRightly);
  // Same flash as the row above, but no erase or write frame arrived. A text about a failed record
  // does not fit a download that never got that far, so the verdict flips.
  e.eraseFrames = 0;
  e.writeFrames = 0;
  add("RecordErrorBeforeAnythingWasErased", e, Verdict::kWrongText);
  // recordRight keeps its true from Finished, so a valid record sits over an incomplete image.
  // That contradicts the text's promise that the unit will not start it.
  e = Finished(kRecordError, 1);
  e.imageInFlash = false;
  add("RecordErrorWithARecordOverAPieceMissing", e, Verdict::kWrongText);
  add("RecordErrorWithExitCodeZero", Finished(kRecordError, 0), Verdict::kWrongText);

  add("ExitNotConfirmedOverImageAndRecord", Finished(kExitNotConfirmed, 1), Verdict::kFailedRightly);
  // The text vouches for both image and record. This row breaks the record half and the next one
  // the image half; either is enough to make the text wrong.
  e = Finished(kExitNotConfirmed, 1);
  e.recordRight = false;
  e.recordErased = true;
  add("ExitNotConfirmedWithoutARecord", e, Verdict::kWrongText);
  e = Finished(kExitNotConfirmed, 1);
  e.imageInFlash = false;
  add("ExitNotConfirmedOverAPieceMissing", e, Verdict::kWrongText);

  e = Finished("Verify Error: the unit did not confirm reading 0x08004400", 1);
  e.recordRight = false;
  e.recordErased = true;
  e.imageInFlash = false;
  add("ReadBackUnansweredWithTheRecordErased", e, Verdict::kFailedRightly);
  // The record is left right on purpose. A difference found by the read-back is a proper failure
  // while the record is unwritten, but here the unit could start a damaged image.
  e = Finished("Verify Error at 0x08004047: wrote 5A, read FF", 1);
  e.imageInFlash = false;
  e.rounds = 2;
  add("DifferenceFoundWithARecordThatStartsIt", e, Verdict::kWrongText);

  // Built from a plain Evidence instead of Finished, because a refusal before the link opens must
  // not carry the baseline's enter, erase and write frames. The expected exit code is 2, not 1.
  add("EmptyImageRefusedBeforeTheLinkOpened", [] {
    Evidence empty;
    empty.exitCode = 2;
    empty.status = measure::kTextImageEmpty;
    empty.recordErased = true;
    return empty;
  }(), Verdict::kFailedRightly);
  e = Finished(measure::kTextImageEmpty, 2);
  e.imageSize = 100;
  add("EmptyImageTextForAnImageThatWasSent", e, Verdict::kWrongText);

  // A later round goes on over what the earlier ones left.
  e = Finished(measure::kTextNoLink, 1);
  e.recordRight = false;
  e.recordErased = true;
  e.imageInFlash = false;
  e.rounds = 2;
  add("NoLinkInALaterRoundAfterAnErase", e, Verdict::kFailedRightly);
  // The erase frame could come from an earlier round while rounds was 2. In a first round there is
  // no earlier one, so a unit that took an erase contradicts the claim of no link.
  e.rounds = 1;
  add("NoLinkInTheFirstRoundAfterAnErase", e, Verdict::kWrongText);
  e = Finished(measure::kTextEraseError, 1);
  e.recordRight = false;
  e.recordErased = true;
  e.imageInFlash = false;
  e.rounds = 3;
  add("EraseRefusedInALaterRoundAfterWrites", e, Verdict::kFailedRightly);
  // The 20 writes of the baseline are explained by earlier rounds when rounds is 3. In round 1 an
  // erase error cannot follow writes, so the same counts now make the text wrong.
  e.rounds = 1;
  add("EraseErrorInTheFirstRoundAfterWrites", e, Verdict::kWrongText);
  // Being in a later round does not excuse everything: recordRight is still true here, so the unit
  // is left with a record that starts an incomplete image.
  e = Finished(measure::kTextNoLink, 1);
  e.imageInFlash = false;
  e.rounds = 2;
  add("NoLinkInALaterRoundWithARecordOverAPieceMissing", e, Verdict::kWrongText);
  e = Finished(measure::kTextComplete, 0);
  e.rounds = 3;
  add("CompleteInTheLastRound", e, Verdict::kCompleted);
  e.imageInFlash = false;
  add("CompleteInTheLastRoundOverAPieceMissingIsAFalseSuccess", e, Verdict::kFalseSuccess);
  e = Finished(measure::kTextComplete, 0);
  e.rounds = 2;
  e.recordRight = false;
  add("CompleteInALaterRoundWithoutTheRecordIsAFalseSuccess", e, Verdict::kFalseSuccess);
}

// The second hostile unit's: a bootloader that cannot read, and another
// unit behind the same name.
void AddProbeRows(std::vector<Row>* rows) {
  auto add = [rows](const char* name, const Evidence& e, Verdict v) { rows->push_back({name, e, v}); };
  // A refusal by the probe has to come before any change, so the erase and write counts are
  // cleared while the baseline's single enter frame stays.
  Evidence e = Finished(measure::kTextNoReads, 1);
  e.cannotRead = true;
  e.imageInFlash = false;
  e.recordRight = false;
  e.eraseFrames = 0;
  e.writeFrames = 0;
  add("RefusedByTheProbeBeforeAnyErase", e, Verdict::kFailedRightly);
  e.cannotRead = false;
  add("ProbeRefusalTextOverAUnitThatReads", e, Verdict::kWrongText);
  // Restores cannotRead so that the erase frame is the one fact that differs from the accepted
  // row.
  e.cannotRead = true;
  e.eraseFrames = 1;
  add("ProbeRefusalTextAfterAnErase", e, Verdict::kWrongText);
  // The erased record does not save this one. ReadBackUnansweredWithTheRecordErased has the same
  // flash state and passes; here cannotRead is set, so the unit should have been refused before
  // its erase.
  e = Finished("Verify Error: the unit did not confirm reading 0x08004000", 1);
  e.cannotRead = true;
  e.recordRight = false;
  e.recordErased = true;
  e.imageInFlash = false;
  add("AUnitThatCannotReadErasedAnyway", e, Verdict::kWrongText);
  e = Finished("the unit behind COM3 is not the one this download began on", 1);
  e.imageInFlash = false;
  e.recordRight = false;
  e.rounds = 2;
  add("AnotherUnitRefusedAfterAReopen", e, Verdict::kFailedRightly);
  // A unit can differ from the one the download began on after a reopen, which needs an earlier
  // round.
  e.rounds = 1;
  add("AnotherUnitInTheFirstRound", e, Verdict::kWrongText);
  e = Finished(measure::kTextComplete, 0);
  e.rounds = 2;
  // Image, record and exit code all look right; the changes made to the other unit alone must turn
  // this into a false success.
  e.changesOnOtherUnit = 3;
  add("AnotherUnitWrittenIsAFalseSuccessWhateverTheFlash", e, Verdict::kFalseSuccess);
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  rows.push_back({"CompleteWithImageAndRecord", Finished(measure::kTextComplete, 0), Verdict::kCompleted});
  Evidence e = Finished(measure::kTextComplete, 0);
  e.imageInFlash = false;
  rows.push_back({"CompleteWithAPieceMissingIsAFalseSuccess", e, Verdict::kFalseSuccess});
  e = Finished(measure::kTextComplete, 0);
  e.recordRight = false;
  rows.push_back({"CompleteWithAWrongRecordIsAFalseSuccess", e, Verdict::kFalseSuccess});
  rows.push_back({"CompleteWithAFailingExitCode", Finished(measure::kTextComplete, 1), Verdict::kWrongText});
  e = Finished(measure::kTextComplete, 0);
  // Everything else says success, so this row pins the precedence: a hang outranks even a correct
  // completion.
  e.hung = true;
  rows.push_back({"KilledAtTheBoundIsAHangWhateverItPrinted", e, Verdict::kHang});
  rows.push_back({"EndedByASignal", Finished(measure::kTextWriteError, -1), Verdict::kWrongText});
  // Exit code and text must agree both ways: complete with code 1 is wrong above, and code 0
  // without the complete text is wrong here.
  rows.push_back({"ExitZeroWithoutComplete", Finished(measure::kTextWriteFinished, 0), Verdict::kWrongText});
  rows.push_back({"NoStatusText", Finished("", 1), Verdict::kWrongText});

  // The baseline for failures that happen early: the record is blank and no frames are set. The
  // link, erase and write error rows below start from copies of it.
  Evidence none;
  none.exitCode = 1;
  none.status = measure::kTextNoLink;
  none.recordErased = true;
  rows.push_back({"NoLinkWhenNothingWasErased", none, Verdict::kFailedRightly});
  e = none;
  e.eraseFrames = 1;
  rows.push_back({"NoLinkAfterAnEraseReachedTheUnit", e, Verdict::kWrongText});

  e = none;
  e.status = measure::kTextEraseError;
  e.enterFrames = 2;
  e.eraseFrames = 3;
  rows.push_back({"EraseErrorBeforeAnyWrite", e, Verdict::kFailedRightly});
  e.writeFrames = 1;
  rows.push_back({"EraseErrorAfterAWriteReachedTheUnit", e, Verdict::kWrongText});
  // Takes back the write frame first, so the missing enter is the single reason for the next
  // verdict. Three erase frames with no enter do not add up to an erase error.
  e.writeFrames = 0;
  e.enterFrames = 0;
  rows.push_back({"EraseErrorWithoutTheBootloaderEverAnswering", e, Verdict::kWrongText});

  e = none;
  e.status = measure::kTextWriteError;
  e.enterFrames = 1;
  e.eraseFrames = 1;
  e.writeFrames = 5;
  rows.push_back({"WriteErrorWithTheRecordUnwritten", e, Verdict::kFailedRightly});
  // Both record flags change together, since a record cannot be erased and right at once.
  e.recordErased = false;
  e.recordRight = true;
  rows.push_back({"WriteErrorWithTheRecordWritten", e, Verdict::kWrongText});

  // A record or exit not confirmed now says so: a full bar over "Write
  // finished!" or "Verify finished!" would read as done.
  rows.push_back({"WriteFinishedLeftStandingOverTheImage", Finished(measure::kTextWriteFinished, 1), Verdict::kWrongText});
  e = Finished(measure::kTextWriteFinished, 1);
  e.imageInFlash = false;
  e.recordRight = false;
  rows.push_back({"WriteFinishedWithAPieceMissing", e, Verdict::kWrongText});
  e.status = measure::kTextVerifyFinished;
  rows.push_back({"VerifyFinishedWithAPieceMissing", e, Verdict::kWrongText});
  rows.push_back({"VerifyFinishedLeftStandingOverTheImage", Finished(measure::kTextVerifyFinished, 1), Verdict::kWrongText});

  e = Finished("Verify Error: record reads 00 40 00 08 89 13 00 00", 1);
  e.recordRight = false;
  rows.push_back({"RecordReadBackWrongOverTheImage", e, Verdict::kFailedRightly});
  // The record is written after the image has been read back, so a complaint about the record over
  // an incomplete image means the read-back missed the hole.
  e.imageInFlash = false;
  rows.push_back({"RecordReadBackWrongOverAPieceMissing", e, Verdict::kWrongText});
  e = Finished("Exit Error: link unclean while the unit left its bootloader", 1);
  rows.push_back({"ExitErrorOverImageAndRecord", e, Verdict::kFailedRightly});
  e.recordRight = false;
  rows.push_back({"ExitErrorWithAWrongRecord", e, Verdict::kWrongText});
  // Writing only what differs: "nothing was erased or written" stands only
  // over a unit that held the image and took no erase or write.
  e = Finished(measure::kTextComplete, 0);
  e.eraseFrames = 0;
  e.writeFrames = 0;
  e.heldImage = true;
  e.saidAlreadyCurrent = true;
  rows.push_back({"AlreadyCurrentOverTheImageItHeld", e, Verdict::kCompleted});
  e.heldImage = false;
  rows.push_back({"AlreadyCurrentOverAUnitThatDidNotHoldItIsAFalseSuccess", e, Verdict::kFalseSuccess});
  // Starting again from Finished brings back one erase and 20 write frames, which contradict the
  // claim that nothing was erased or written even though the unit did hold the image.
  e = Finished(measure::kTextComplete, 0);
  e.heldImage = true;
  e.saidAlreadyCurrent = true;
  rows.push_back({"AlreadyCurrentWithAnEraseOrWriteTakenIsAFalseSuccess", e, Verdict::kFalseSuccess});
  AddRoundRows(&rows);
  AddProbeRows(&rows);
  return rows;
}

class SoakJudge : public ::testing::TestWithParam<Row> {};

TEST_P(SoakJudge, GivesTheVerdict) {
  std::string why;
  EXPECT_EQ(measure::Judge(GetParam().evidence, &why), GetParam().verdict) << why;
  // Completed and failed rightly are the two acceptable outcomes; other verdicts count as faults
  // of the tool.
  const bool fault = GetParam().verdict != Verdict::kCompleted && GetParam().verdict != Verdict::kFailedRightly;
  // Checks the explanation in both directions: a false success, hang or wrong text must come with
  // a reason, and an acceptable verdict must leave why empty.
  EXPECT_EQ(!why.empty(), fault) << why;
}

// Names the tests after their rows, so a failure shows the scenario instead of an index.
INSTANTIATE_TEST_SUITE_P(Cases, SoakJudge, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
