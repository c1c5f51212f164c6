#include "bench/soak_judge.h"

namespace measure {

const char* const kTextNoLink = "请检查连线";
const char* const kTextEraseError = "擦除错误";
const char* const kTextWriteError = "Write Error!";
const char* const kTextWriteFinished = "Write finished!";
const char* const kTextComplete = "Download Complete!";
const char* const kTextVerifyError = "Verify Error*";
const char* const kTextVerifyFinished = "Verify finished!";
const char* const kTextExitError = "Exit Error*";
const char* const kTextRecordError = "Record Error: download again, the unit will not start it";
const char* const kTextImageEmpty = "下载文件为空，请重新选择";
const char* const kTextNoReads = "this unit's bootloader does not answer reads: nothing was erased";
const char* const kTextOtherUnit = "the unit behind *";

const std::vector<std::string>& StatusTexts() {
  static const std::vector<std::string> texts = {
      kTextNoLink,         kTextEraseError, kTextWriteError,  kTextWriteFinished, kTextComplete, kTextVerifyError,
      kTextVerifyFinished, kTextExitError,  kTextRecordError, kTextImageEmpty, kTextNoReads, kTextOtherUnit};
  return texts;
}

namespace {
bool Begins(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

// Whether a failure text fits what the unit saw and holds. In the first
// round the worker sends nothing of a step before the one before it
// succeeded, so the unit's counts tell how far the download got; a later
// round goes on over whatever the earlier ones left.
bool FailureFits(const Evidence& e) {
  const bool firstRound = e.rounds <= 1;
  if (e.status == kTextImageEmpty) return e.imageSize == 0 && e.enterFrames == 0;
  // Refused by the probe before the first erase: no unit is erased where a
  // probe could have refused it.
  // The refusal must be true too: a unit that reads was not to be refused.
  if (e.status == kTextNoReads) return e.cannotRead && e.enterFrames > 0 && e.eraseFrames == 0 && e.writeFrames == 0;
  // Another unit behind the link's name is refused after a reopen: only
  // the first unit's rounds erased.
  if (Begins(e.status, "the unit behind ")) return !firstRound;
  if (e.status == kTextNoLink) return !firstRound || e.eraseFrames == 0;
  if (e.status == kTextEraseError) return e.enterFrames > 0 && (firstRound ? e.writeFrames == 0 : e.eraseFrames > 0);
  // A piece not confirmed: its round's erase took the record with it.
  if (e.status == kTextWriteError) return e.eraseFrames > 0 && e.recordErased;
  // The record not confirmed: the unit may still have written it (its
  // answer lost), or an earlier round left other bytes there, or a later
  // round's erase took them. It is written only over an image read back
  // right, but a unit whose reads lie can hide a hole from that; the text
  // stays true as long as no right record stands over the hole (see Judge).
  if (e.status == kTextRecordError) return e.eraseFrames > 0;
  // The exit not confirmed, or confirmed on a link that misbehaved: both
  // come after the image and the record were read back right.
  if (Begins(e.status, "Exit Error")) return e.imageInFlash && e.recordRight;
  // A read-back that failed: of the image before the record, so there is
  // none; or of the record, written wrong over an image that is there.
  if (Begins(e.status, "Verify Error")) return e.eraseFrames > 0 && (e.recordErased || e.imageInFlash);
  // "Write finished!" and "Verify finished!" are followed by a failure's
  // own text: left standing, they would read as done.
  return false;
}
}  // namespace

Verdict Judge(const Evidence& e, std::string* why) {
  if (e.hung) {
    *why = "still running at its bound";
    return Verdict::kHang;
  }
  // Nothing written stands only on a comparison that proved every byte.
  if (e.saidAlreadyCurrent && (!e.heldImage || e.eraseFrames > 0 || e.writeFrames > 0)) {
    *why = e.heldImage ? "the tool said nothing was erased or written, but the unit took an erase or a write"
                       : "the tool said the unit already held the image, but it did not";
    return Verdict::kFalseSuccess;
  }
  if (e.changesOnOtherUnit > 0) {
    *why = "another unit behind the same name was erased or written";
    return Verdict::kFalseSuccess;
  }
  if (e.cannotRead && e.eraseFrames > 0) {
    *why = "a unit whose bootloader cannot read was erased: a probe could have refused it";
    return Verdict::kWrongText;
  }
  if (e.exitCode < 0) {
    *why = "the tool was ended by a signal";
    return Verdict::kWrongText;
  }
  if (e.status == kTextComplete) {
    if (!e.imageInFlash || !e.recordRight) {
      *why = !e.imageInFlash ? "\"Download Complete!\" but the flash differs from the image"
                             : "\"Download Complete!\" but the information record is wrong";
      return Verdict::kFalseSuccess;
    }
    if (e.exitCode != 0) {
      *why = "\"Download Complete!\" with exit code " + std::to_string(e.exitCode);
      return Verdict::kWrongText;
    }
    return Verdict::kCompleted;
  }
  if (e.exitCode == 0) {
    *why = "exit code 0 without \"Download Complete!\" (last text: \"" + e.status + "\")";
    return Verdict::kWrongText;
  }
  if (e.status.empty()) {
    *why = "no status text; exit code " + std::to_string(e.exitCode);
    return Verdict::kWrongText;
  }
  if (e.recordRight && !e.imageInFlash) {
    *why = "\"" + e.status + "\" with a record that makes the unit start an image not in flash";
    return Verdict::kWrongText;
  }
  if (!FailureFits(e)) {
    *why = "\"" + e.status + "\" does not fit what the unit saw";
    return Verdict::kWrongText;
  }
  return Verdict::kFailedRightly;
}

}  // namespace measure
